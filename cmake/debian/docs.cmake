# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# Run by CPack once the files are staged: adds the package's documents where Debian wants them,
# outside the /opt tree: the copyright file, the changelog (compressed reproducibly) and the
# package checker's overrides.
set(doc ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc/kelpa)
set(overrides ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian/overrides)
file(MAKE_DIRECTORY ${doc} ${overrides})
file(COPY_FILE ${CPACK_KELPA_DEBIAN_DIR}/copyright ${doc}/copyright)
execute_process(COMMAND gzip -9n -c ${CPACK_KELPA_DEBIAN_DIR}/changelog
                OUTPUT_FILE ${doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${CPACK_KELPA_DEBIAN_DIR}/lintian-overrides ${overrides}/kelpa)
file(CHMOD ${doc}/copyright ${doc}/changelog.gz ${overrides}/kelpa
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share ${doc}
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian ${overrides}
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
