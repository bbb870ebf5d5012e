#!/usr/bin/env python3
"""The manual page against the program's own --help: every option that --help lists has
its entry under OPTIONS, every exit code it lists its entry under EXIT STATUS, every plain
argument is in the SYNOPSIS, and the page describes nothing that --help does not have. A
help text with an option more, made from the real one, must be found wanting, so that the
comparison itself is known to bite.
"""

import argparse
import re
import subprocess
import sys


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def help_entries(help_text):
    """(options, exit codes, arguments) that --help lists: "  -h,--help  ..." lines under
    Options, "  128+N  ..." lines under Exit codes, the names under Positionals."""
    options, codes, arguments, section = set(), set(), set(), None
    for line in help_text.splitlines():
        if re.match(r"^\S.*:$", line):
            section = line
            continue
        if section == "Positionals:":
            found = re.match(r"^\s+(\S+)", line)
            if found:
                arguments.add(found.group(1))
        elif section == "Options:":
            found = re.match(r"^\s+((?:-\w,)?--[a-z][a-z-]*)", line)
            if found:
                options.update(found.group(1).split(","))
        elif section == "Exit codes:":
            found = re.match(r"^\s+(\d+(?:\+N)?)\s", line)
            if found:
                codes.add(found.group(1))
    return options, codes, arguments


def page_entries(page):
    """(options, exit codes) that the page's OPTIONS and EXIT STATUS entries name: the
    line after each .TP."""
    sections, name = {}, None
    for line in page.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            sections[name] = []
        elif name is not None:
            sections[name].append(line)

    def tagged(lines):
        return [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]

    options = set()
    for tag in tagged(sections.get("OPTIONS", [])):
        words = re.findall(r"\\-(?:\\-)?[a-z](?:[a-z]|\\-)*", tag)
        options.update(word.replace("\\-", "-") for word in words)
    codes = {re.sub(r"^\.B\s+", "", tag).strip() for tag in tagged(sections.get("EXIT STATUS", []))}
    return options, codes


def differences(help_text, page):
    help_options, help_codes, help_arguments = help_entries(help_text)
    page_options, page_codes = page_entries(page)
    synopsis = page.split(".SH SYNOPSIS", 1)[-1].split(".SH ", 1)[0].replace("\\-", "-")
    found = ["the page's synopsis lacks the argument " + name
             for name in sorted(help_arguments) if name not in synopsis]
    for what, listed, described in [("option", help_options, page_options),
                                    ("exit code", help_codes, page_codes)]:
        if not listed:
            found.append("--help lists no %s at all" % what)
        found += ["the page lacks the %s %s" % (what, name) for name in sorted(listed - described)]
        found += ["the page describes the %s %s, which --help does not list" % (what, name)
                  for name in sorted(described - listed)]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--page", required=True, help="the manual page's source")
    args = parser.parse_args()
    result = subprocess.run([args.program, "--help"], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=60)
    if result.returncode != 0:
        fail("--help: exit code %d:\n%s" % (result.returncode, result.stderr))
    help_text = result.stdout
    with open(args.page, encoding="utf-8") as source:
        page = source.read()

    found = differences(help_text, page)
    if found:
        fail("the manual page and --help disagree:\n  " + "\n  ".join(found))
    options, codes, _ = help_entries(help_text)
    print("the page has all %d options and %d exit codes of --help" % (len(options), len(codes)))

    grown = help_text.replace("Options:\n", "Options:\n  --newer N           Something new\n", 1)
    if "the page lacks the option --newer" not in differences(grown, page):
        fail("an option added to --help went unnoticed: %s" % differences(grown, page))
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
