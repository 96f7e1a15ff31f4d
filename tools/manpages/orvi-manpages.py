#!/usr/bin/env python3
"""Writes the manual pages of the command line from its own --help texts.

    orvi-manpages.py --orvi PATH/TO/orvi --out DIR [--date YYYY-MM-DD]

DIR/orvi.1 describes the program and lists its commands; DIR/orvi-NAME.1
describes one command (`orvi NAME --help`). Each page is also written
gzip-compressed (NAME.1.gz, reproducible: no time stamp), as Debian installs
manual pages. The date is --date, else SOURCE_DATE_EPOCH's, else today's.

A help text is read as: the usage line(s) ("usage: ..." and lines indented
under it), then paragraphs separated by empty lines. A paragraph of lines
starting with two spaces and "-" is a list of options (the option up to two
or more spaces, then its text, continued on more indented lines); the lines from
one starting with "Exit status:" are the exit status; the others are description.
"""

import argparse
import datetime
import gzip
import os
import re
import subprocess
import sys


def run_help(orvi, args):
    result = subprocess.run([orvi] + args, capture_output=True, text=True, cwd=os.environ.get("TMPDIR", "/tmp"))
    if result.returncode != 0:
        sys.exit("orvi-manpages: %s %s failed (exit %d): %s"
                 % (orvi, " ".join(args), result.returncode, result.stderr.strip()))
    return result.stdout


def roff_text(text):
    """Text as roff: backslashes and leading dots or quotes escaped, and '-' as
    a true minus so that options can be searched and copied."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def paragraphs(lines):
    block = []
    for line in lines:
        if line.strip():
            block.append(line)
        elif block:
            yield block
            block = []
    if block:
        yield block


OPTION = re.compile(r"^  (-\S.*?)(?:\s{2,}(\S.*))?$")


def is_option_block(block):
    return bool(OPTION.match(block[0]))


def option_entries(block):
    entries = []
    for line in block:
        match = OPTION.match(line)
        if match and line.startswith("  -"):
            entries.append([match.group(1).strip(), [match.group(2)] if match.group(2) else []])
        elif entries:
            entries[-1][1].append(line.strip())
        else:
            entries.append(["", [line.strip()]])
    return entries


def split_usage(text):
    """(synopsis lines, the remaining lines) of a help text."""
    lines = text.rstrip("\n").split("\n")
    start = next((i for i, line in enumerate(lines) if line.startswith("usage: ")), None)
    if start is None:
        sys.exit("orvi-manpages: no 'usage:' line in:\n" + text)
    synopsis = [lines[start][len("usage: "):].strip()]
    rest = start + 1
    while rest < len(lines) and lines[rest].startswith(" ") and lines[rest].strip():
        synopsis.append(lines[rest].strip())
        rest += 1
    return lines[:start], synopsis, lines[rest:]


def header(name, section_title, version, date):
    return ['.TH "%s" 1 "%s" "Orvi %s" "%s"' % (name.upper(), date, version, section_title),
            ".\\\" Written by tools/manpages/orvi-manpages.py from the program's --help text."]


def body(synopsis, rest):
    out = [".SH SYNOPSIS", ".nf"] + [roff_text(line) for line in synopsis] + [".fi"]
    description, options, exit_status = [], [], []
    blocks = []
    for block in paragraphs(rest):
        # "Exit status:" may close a paragraph without an empty line before it.
        at = next((i for i, line in enumerate(block) if i and line.startswith("Exit status:")), None)
        blocks += [block[:at], block[at:]] if at else [block]
    for block in blocks:
        if is_option_block(block):
            options.append(block)
        elif block[0].startswith("Exit status:"):
            exit_status.append(block)
        else:
            description.append(block)
    if description:
        out.append(".SH DESCRIPTION")
        for i, block in enumerate(description):
            if i:
                out.append(".PP")
            out += [roff_text(line.strip()) for line in block]
    if options:
        out.append(".SH OPTIONS")
        for block in options:
            for term, text in option_entries(block):
                out += [".TP", "\\fB%s\\fR" % roff_text(term)] + [roff_text(t) for t in text]
    if exit_status:
        out.append(".SH EXIT STATUS")
        for block in exit_status:
            first = block[0][len("Exit status:"):].strip()
            out += [roff_text(line.strip()) for line in ([first] if first else []) + block[1:]]
    return out


def commands_of(main_help):
    """[(name, summary)] of the "commands:" list of `orvi --help`."""
    lines = main_help.split("\n")
    try:
        start = lines.index("commands:") + 1
    except ValueError:
        sys.exit("orvi-manpages: no 'commands:' list in orvi --help")
    commands = []
    for line in lines[start:]:
        match = re.match(r"^  (\S+)\s+(\S.*)$", line)
        if not match:
            break
        commands.append((match.group(1), match.group(2)))
    return commands


def write_page(out_dir, name, lines):
    text = "\n".join(lines) + "\n"
    path = os.path.join(out_dir, name + ".1")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    with open(path + ".gz", "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(text.encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description="Write the manual pages of orvi from its --help texts.")
    parser.add_argument("--orvi", required=True, help="the orvi program")
    parser.add_argument("--out", required=True, help="folder of the pages")
    parser.add_argument("--date", help="date of the pages (YYYY-MM-DD)")
    args = parser.parse_args()
    date = args.date
    if not date:
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        when = (datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch
                else datetime.datetime.now(datetime.timezone.utc))
        date = when.strftime("%Y-%m-%d")
    orvi = os.path.abspath(args.orvi)
    os.makedirs(args.out, exist_ok=True)

    version_line = run_help(orvi, ["--version"]).strip()          # "orvi 1.0.0.1 (commit ...)"
    version = version_line.split(" ", 1)[1] if " " in version_line else version_line
    number = version.split(" ", 1)[0]
    main_help = run_help(orvi, ["--help"])
    commands = commands_of(main_help)
    if not commands:
        sys.exit("orvi-manpages: orvi --help lists no command")

    # orvi(1): its first line is "orvi: what it does".
    lead, synopsis, rest = split_usage(main_help)
    summary = lead[0].split(":", 1)[1].strip() if lead and ":" in lead[0] else "Orvi command line"
    page = header("orvi", "Orvi manual", number, date)
    page += [".SH NAME", "orvi \\- " + roff_text(summary)]
    page += [".SH SYNOPSIS", ".nf"] + [roff_text(line) for line in synopsis] + ["orvi \\-\\-help",
                                                                                "orvi \\-\\-version", ".fi"]
    page += [".SH COMMANDS"]
    for name, text in commands:
        page += [".TP", "\\fB%s\\fR" % roff_text(name), roff_text(text) + " (see \\fBorvi\\-%s\\fR(1))."
                 % roff_text(name)]
    page += [".SH VERSION", roff_text("This page describes orvi " + version + ".")]
    page += [".SH SEE ALSO", ", ".join("\\fBorvi\\-%s\\fR(1)" % roff_text(n) for n, _ in commands)]
    write_page(args.out, "orvi", page)

    for name, text in commands:
        _, synopsis, rest = split_usage(run_help(orvi, [name, "--help"]))
        page = header("orvi-" + name, "Orvi manual", number, date)
        page += [".SH NAME", "orvi\\-%s \\- %s" % (roff_text(name), roff_text(text))]
        page += body(synopsis, rest)
        page += [".SH SEE ALSO", "\\fBorvi\\fR(1)"]
        write_page(args.out, "orvi-" + name, page)


if __name__ == "__main__":
    main()
