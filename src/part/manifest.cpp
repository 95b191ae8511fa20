/*
 * Turns a PartManifest into lines of tab-separated fields and reads such text back. The writer
 * escapes arguments and paths, so a tab in the text always ends a field; the reader therefore
 * splits a line first and undoes the escapes in the single fields after. The first line marks the
 * format and a completion line may only come last. Reading judges the form of the text alone and
 * does not look at the files it names.
 */
#include "manifest.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

static const char *const MAGIC = "kovra part manifest 2";
// The first format had no checksums: such a part is run again.
static const char *const MAGIC_1 = "kovra part manifest 1";

// Tabs, newlines and backslashes in arguments and paths are escaped, so that every field
// stays on its line.
static std::string escape(const std::string &s)
{
    std::string e;
    for (char ch : s) {
        if (ch == '\\') e += "\\\\";
        else if (ch == '\t') e += "\\t";
        else if (ch == '\n') e += "\\n";
        else e += ch;
    }
    return e;
}

// Undoes escape: a backslash and a "t" give back one tab. A backslash at the end, or before any
// other character, fails, and out then holds the text decoded so far.
static bool unescape(const std::string &s, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return false;
        if (s[i] == '\\') out += '\\';
        else if (s[i] == 't') out += '\t';
        else if (s[i] == 'n') out += '\n';
        else return false;
    }
    return true;
}

// These words are part of the file format: parse_line compares against the same three, so a new
// kind needs both places changed.
static const char *kind_name(OutputKind k)
{
    switch (k) {
    case OutputKind::table: return "table";
    case OutputKind::blocks: return "blocks";
    case OutputKind::warnings: return "warnings";
    }
    return "";
}

std::string format_manifest(const PartManifest &m)
{
    std::ostringstream o;
    o << MAGIC << "\npart\t" << m.chunk.part << '\t' << m.chunk.parts << "\ncommand";
    for (const std::string &a : m.command) o << '\t' << escape(a);
    o << '\n';
    for (const PartInput &in : m.inputs) o << "input\t" << escape(in.path) << '\t' << in.size << '\t' << in.mtime_ns << '\n';
    for (const PartOutput &out : m.outputs)
        o << "output\t" << kind_name(out.kind) << '\t' << escape(out.path) << '\t' << out.size << '\t' << out.split
          << '\t' << out.checksum << '\n';
    o << "console";
    for (long long c : m.console) o << '\t' << c;
    o << '\n';
    if (m.complete) o << "complete\n";
    return o.str();
}

// Keeps empty fields and returns at least one field, so f[0] exists even for an empty line. "a",
// tab, tab, "b" gives "a", "" and "b".
static std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
        size_t tab = line.find('\t', at);
        f.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) return f;
        at = tab + 1;
    }
}

// The whole field must be a number. errno is cleared first because strtoll reports an overflow
// there and does not reset an earlier error. Negative values pass, since -1 is the mark for a
// value not known.
static bool number(const std::string &s, long long &v)
{
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    v = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// One line into m; false when it is malformed.
static bool parse_line(const std::vector<std::string> &f, PartManifest &m)
{
    const std::string &key = f[0];
    if (key == "part") {
        return f.size() == 3 && parse_chunk(f[1] + "/" + f[2], m.chunk);
    }
    if (key == "command") {
        // f[0] is the key, so a bare "command" line gives no arguments, while an empty argument is
        // an empty field and is kept.
        m.command.assign(f.size() - 1, "");
        for (size_t i = 1; i < f.size(); i++)
            if (!unescape(f[i], m.command[i - 1])) return false;
        return true;
    }
    if (key == "input") {
        PartInput in;
        if (f.size() != 4 || !unescape(f[1], in.path) || !number(f[2], in.size) || !number(f[3], in.mtime_ns))
            return false;
        m.inputs.push_back(in);
        return true;
    }
    if (key == "output") {
        PartOutput out;
        // An empty checksum is refused because file_checksum returns "" for a file it cannot read:
        // the two would otherwise compare equal in the merge.
        if (f.size() != 6 || !unescape(f[2], out.path) || !number(f[3], out.size) || !number(f[4], out.split) ||
            f[5].empty())
            return false;
        out.checksum = f[5];
        if (f[1] == "table") out.kind = OutputKind::table;
        else if (f[1] == "blocks") out.kind = OutputKind::blocks;
        else if (f[1] == "warnings") out.kind = OutputKind::warnings;
        else return false;
        m.outputs.push_back(out);
        return true;
    }
    if (key == "console") {
        if (f.size() != 1 + CONSOLE_MARKS) return false;
        for (int i = 0; i < CONSOLE_MARKS; i++)
            if (!number(f[1 + i], m.console[i])) return false;
        return true;
    }
    // The single "=" is meant: it sets the flag and yields true, but only when the line is the
    // bare word.
    if (key == "complete") return f.size() == 1 && (m.complete = true);
    return false;
}

bool parse_manifest(const std::string &text, PartManifest &out, std::string &why)
{
    // Clears whatever the caller passed in; after a failure out holds the lines read before the
    // bad one.
    out = PartManifest{};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != MAGIC) {
        why = line == MAGIC_1 ? "it was written by an older kovra without checksums; run the part again"
                              : "it is not a part manifest";
        return false;
    }
    bool has_part = false;
    for (long n = 2; std::getline(in, line); n++) {
        if (out.complete) {
            why = "line " + std::to_string(n) + ": text after the completion mark";
            return false;
        }
        const std::vector<std::string> f = fields(line);
        if (!parse_line(f, out)) {
            why = "line " + std::to_string(n) + ": malformed";
            return false;
        }
        has_part = has_part || f[0] == "part";
    }
    if (!has_part) {
        why = "it names no part";
        return false;
    }
    return true;
}

bool inside_folder(const std::string &path)
{
    if (path.empty() || path[0] == '/') return false;
    size_t at = 0;
    for (;;) {
        size_t slash = path.find('/', at);
        // Compares one whole component, so "a/../b" is refused and "a..b/c" is accepted. For the
        // last component slash is npos, and compare cuts the oversized count at the end of the
        // string.
        if (path.compare(at, slash - at, "..") == 0) return false;
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}
