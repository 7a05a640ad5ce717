// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Texts as JSON strings: valid UTF-8 passes, everything else becomes U+FFFD, and no control
// character reaches a reader unescaped.
#include "files.h"
#include "kelpa.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// What print_json_string writes for text.
std::string json_string(const std::string &text)
{
    fflush(stdout);
    FILE *capture = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    print_json_string(text.data(), text.size());
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    rewind(capture);
    std::string written = read_stream(capture);
    fclose(capture);
    return written;
}

TEST(JsonString, Table)
{
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        std::string text, json;
    } cases[] = {
        {"", "\"\""},
        {"sleep 30", "\"sleep 30\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x01\t\n\x1b[2J\x1f", "\"\\u0001\\u0009\\u000a\\u001b[2J\\u001f\""},
        {"\x7f", "\"\\u007f\""},
        {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", "\"\\u0080\\u0085\\u009b\\u009f\""},
        {"\xc2\xa0\xc3\xa9", "\"\xc2\xa0\xc3\xa9\""},                        // U+00A0 and é stay
        {"\xe2\x82\xac \xf0\x9d\x84\x9e", "\"\xe2\x82\xac \xf0\x9d\x84\x9e\""},  // € and a 4-byte one
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\"\xef\xbf\xbf\xf4\x8f\xbf\xbf\""},  // U+FFFF, U+10FFFF
        {"\xff", "\"" + fffd + "\""},
        {"\x9b", "\"" + fffd + "\""},                                      // a lone C1 byte
        {"a\x80z", "\"a" + fffd + "z\""},
        {"\xc0\x80", "\"" + fffd + fffd + "\""},                           // an overlong NUL
        {"\xe0\x80\xaf", "\"" + fffd + fffd + fffd + "\""},                // an overlong '/'
        {"\xed\xa0\x80", "\"" + fffd + fffd + fffd + "\""},                // a surrogate
        {"\xf4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},     // past U+10FFFF
        {"\xe2\x82", "\"" + fffd + fffd + "\""},                           // cut short at the end
        {"\xe2\x82x", "\"" + fffd + fffd + "x\""},                         // cut short
        {"\xf5\x80\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(json_string(c.text), c.json) << testing::PrintToString(c.text);
}

// Every byte value alone, and after a lead byte: the result is always valid UTF-8 with no raw
// control character.
TEST(JsonString, NeverInvalidNorControl)
{
    for (int lead : {-1, 0xc2, 0xe0, 0xed, 0xf0, 0xf4})
        for (int byte = 0; byte < 256; ++byte) {
            std::string text;
            if (lead >= 0)
                text += (char)lead;
            text += (char)byte;
            std::string json = json_string(text);
            const unsigned char *p = (const unsigned char *)json.data();
            for (size_t i = 0; i < json.size(); ++i) {
                ASSERT_FALSE(p[i] < 0x20 || p[i] == 0x7f) << lead << " " << byte;
                ASSERT_FALSE(p[i] == 0xc2 && i + 1 < json.size() && p[i + 1] < 0xa0) << lead << " " << byte;
            }
            // Python-free check of validity: the writer's output is a fixed point.
            std::string inner = json.substr(1, json.size() - 2);
            if (inner.find('\\') == std::string::npos) {
                EXPECT_EQ(json_string(inner), json) << lead << " " << byte;
            }
        }
}

} // namespace
