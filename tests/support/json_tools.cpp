// Copyright (c) 2026 The kelpa authors
// SPDX-License-Identifier: MIT
// Debian's JSON Schema validator and jc, run by Debian's own Python.
#include "json_tools.h"
#include "harness.h"

#include <unistd.h>

namespace {

// Debian's Python, where its packages (python3-jsonschema, jc) are installed.
constexpr char python[] = "/usr/bin/python3";

// Runs the interpreter with the script after -c, so the script's sys.argv holds "-c" first and
// then args. Input always reaches standard input as a file, since has_input is set even when input
// is empty.
RunResult run_python(const std::string &script, const std::vector<std::string> &args, const std::string &input)
{
    std::vector<std::string> argv{python, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(python, argv, {.input = input, .has_input = true});
}

} // namespace

std::string validator_missing()
{
    if (access(python, X_OK) != 0)
        return "no /usr/bin/python3 here";
    // Importing the package and naming its Draft 2020-12 validator class exits nonzero where the
    // package is missing or lacks that draft; the interpreter's error text is passed on as the
    // reason.
    RunResult r = run_python("import jsonschema; jsonschema.Draft202012Validator", {}, "");
    return r.status == 0 ? "" : "python3-jsonschema is not installed: " + r.err;
}

std::string jc_missing()
{
    // Only whether the file may be executed is checked here. A jc that then fails raises in
    // jc_differences' script, whose check=True turns it into a traceback on standard error.
    if (access("/usr/bin/jc", X_OK) != 0)
        return "jc is not installed";
    return "";
}

std::string schema_findings(const std::string &documents, const std::string &schema)
{
    // Splitting on "\n" leaves "" last when the text ends in a line end: "{}\n{}\n" gives ["{}",
    // "{}", ""] and two documents are checked. An empty text gives [""], whose length of one is
    // reported as not one document per line.
    static const char script[] = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
validator = jsonschema.Draft202012Validator(schema)
lines = sys.stdin.read().split("\n")
if lines[-1] != "" or len(lines) < 2:
    print("not one document per line, each ending in a line end")
for line in lines[:-1]:
    try:
        document = json.loads(line)
    except ValueError as e:
        print("no JSON:", e, repr(line))
        continue
    for error in validator.iter_errors(document):
        print(list(error.absolute_path), error.message)
)";
    RunResult r = run_python(script, {SCHEMA_DIR "/" + schema + ".schema.json"}, documents);
    // The status is added so that a script that dies, say on a missing schema file, can never
    // return "" and pass.
    return r.out + r.err + (r.status != 0 ? "status " + std::to_string(r.status) : "");
}

std::string jc_differences(const std::string &parser, const std::string &text, const std::string &document)
{
    // A digit string of jc's such as "42" becomes 42 before comparing. Our 42.0 equals 42 in
    // Python but is still reported, since jc's value is an integer and ours is not. Clocks are
    // compared as seconds of the day, modulo a day: 23:59:59 against 00:00:01 is 86398 apart, min
    // gives 2, accepted.
    static const char script[] = R"(
import json, subprocess, sys
parser, text = sys.argv[1], sys.argv[2]
ours = json.loads(sys.stdin.read())
theirs = json.loads(subprocess.run(["/usr/bin/jc", "--" + parser], input=text, capture_output=True, text=True, check=True).stdout)
def number(value):
    return int(value) if isinstance(value, str) and value.isdigit() else value
def compare(label, mine, jcs):
    for key, value in jcs.items():
        value = number(value)
        if key not in mine:
            print(label, key, "missing")
        elif mine[key] != value or (isinstance(value, int) and not isinstance(mine[key], int)):
            print(label, key, repr(mine[key]), "against jc's", repr(value))
def clock_apart(mine, jcs):
    # The two runs may fall in different seconds: their clocks agree within two.
    seconds = lambda d: d["time_hour"] * 3600 + d["time_minute"] * 60 + d["time_second"]
    apart = abs(seconds(mine) - seconds({k: int(jcs[k]) for k in ("time_hour", "time_minute", "time_second")}))
    return min(apart, 86400 - apart)
if parser == "free":
    rows = {row["type"]: row for row in ours}
    for row in theirs:
        if row["type"] in ("Mem", "Low", "High", "Swap", "Total"):
            compare(row["type"], rows.get(row["type"], {}), row)
else:
    if clock_apart(ours, theirs) > 2:
        print("uptime time", repr(ours["time"]), "against jc's", repr(theirs["time"]))
    if ours["time"] != "%02d:%02d:%02d" % (ours["time_hour"], ours["time_minute"], ours["time_second"]):
        print("uptime time", repr(ours["time"]), "is not its own fields")
    for key in ("time", "time_hour", "time_minute", "time_second"):
        theirs.pop(key, None)
    compare("uptime", ours, theirs)
)";
    RunResult r = run_python(script, {parser, text}, document);
    // Only what the script printed is returned. A failing jc raises, so its traceback in err makes
    // the result non-empty.
    return r.out + r.err;
}
