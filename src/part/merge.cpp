/*
 * Joins the output files of all parts by copying byte ranges, without parsing their contents. It
 * loads each part's manifest, then runs a chain of checks in which the later ones rely on the
 * earlier: order and equal output lists first, then sizes, checksums and header lines. Only then
 * does it stream each output, and the console if asked for, through a Writer. From the checks on,
 * one index into the output list means the same file in every part, and the offsets from the
 * manifests can be used as they stand.
 */
#include "merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

#include "checksum.h"
#include "manifest.h"
#include "numeric/error.h"

namespace fs = std::filesystem;

namespace {

// A part folder as given on the command line, with its parsed manifest; paths in the manifest are
// relative to dir.
struct Part {
    std::string dir;
    PartManifest m;
    std::string file(const std::string &name) const { return dir + "/" + name; }
};

// Stops the merge with the one-line message, which goes to standard error.
[[noreturn]] void fail(const std::string &text)
{
    kill_KOVRA({"Error: " + text + "\n", kovra::ErrorOut::error_stream, false});
}

std::string in_quotes(const std::string &s) { return "'" + s + "'"; }

std::string read_all(const std::string &path, bool &ok)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // Tests the input stream and not s: inserting an empty file sets the fail bit of s only, so an
    // empty manifest counts as read and is then refused by parse_manifest.
    ok = static_cast<bool>(in);
    return s.str();
}

Part load_part(const std::string &dir)
{
    Part p{dir, {}};
    bool ok;
    const std::string text = read_all(p.file(MANIFEST_NAME), ok);
    if (!ok) fail("No part manifest " + in_quotes(p.file(MANIFEST_NAME)) + ": was the part run there with -chunk?");
    std::string why;
    if (!parse_manifest(text, p.m, why)) fail("Part manifest " + in_quotes(p.file(MANIFEST_NAME)) + " is damaged: " + why + ".");
    // A part writes its manifest at the start of its run too, so one that parses may still belong
    // to a run under way or stopped.
    if (!p.m.complete)
        fail("The part in " + in_quotes(dir) + " is incomplete: its run has not finished, or it stopped on an error.");
    return p;
}

std::string part_name(const Part &p) { return "Part " + chunk_text(p.m.chunk) + " in " + in_quotes(p.dir); }

// Parts 1..N, each once and in order.
void check_order(const std::vector<Part> &parts)
{
    // The caller has made sure that parts is not empty. Part 1 sets N, and the others must agree
    // before the search for missing parts makes sense.
    const long n = parts[0].m.chunk.parts;
    for (const Part &p : parts)
        if (p.m.chunk.parts != n)
            fail(part_name(p) + " belongs to a run of another number of parts than " + part_name(parts[0]) + ".");
    // Looks for missing parts before it looks at the order, so that a gap gets the clearer
    // message. With N = 3, folders 1, 3 pass k = 1 and stop at k = 2.
    for (long k = 1; k <= n; k++) {
        bool given = false;
        for (const Part &p : parts) given = given || p.m.chunk.part == k;
        if (!given) fail("Part " + std::to_string(k) + "/" + std::to_string(n) + " is missing.");
    }
    // All of 1..N are present here, so this finds swaps and repeats: 1, 2, 2, 3 stops at place 3,
    // which holds part 2.
    for (size_t i = 0; i < parts.size(); i++)
        if (parts[i].m.chunk.part != static_cast<long>(i + 1))
            fail(part_name(parts[i]) + " is given in place " + std::to_string(i + 1) +
                 ": give each part once, in part order.");
}

// Compares only kind and path, in order; sizes, splits and checksums differ from part to part by
// nature.
bool same_outputs(const PartManifest &a, const PartManifest &b)
{
    if (a.outputs.size() != b.outputs.size()) return false;
    for (size_t i = 0; i < a.outputs.size(); i++)
        if (a.outputs[i].kind != b.outputs[i].kind || a.outputs[i].path != b.outputs[i].path) return false;
    return true;
}

// The same command line, input files and outputs as part 1.
void check_same_run(const std::vector<Part> &parts)
{
    const Part &first = parts[0];
    for (const Part &p : parts) {
        if (p.m.command != first.m.command)
            fail(part_name(p) + " ran another command line than " + part_name(first) + ".");
        // The equal number of inputs is needed before the loop below indexes both lists with the
        // same i.
        if (p.m.inputs.size() != first.m.inputs.size() || !same_outputs(p.m, first.m))
            fail(part_name(p) + " read or wrote other files than " + part_name(first) + ".");
        for (size_t i = 0; i < p.m.inputs.size(); i++)
            if (!(p.m.inputs[i] == first.m.inputs[i]))
                fail(part_name(p) + " read input file " + in_quotes(p.m.inputs[i].path) + " with another size or time than " +
                     part_name(first) + ": the parts saw different data.");
    }
    // Testing the first part is enough, as same_outputs has shown that the others name the same
    // paths. This must come before any path is opened or used below out_dir.
    for (const PartOutput &o : first.m.outputs)
        if (!inside_folder(o.path)) fail(part_name(first) + " names output file " + in_quotes(o.path) + " outside its folder.");
}

// -1 for a path that is missing or is not a regular file, which keeps it apart from an empty file
// with size 0.
long long file_size(const std::string &path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) ? static_cast<long long>(s.st_size) : -1;
}

// Every output as its part left it: a file changed since, even at the same size, would merge
// into wrong results.
void check_outputs(const std::vector<Part> &parts)
{
    for (const Part &p : parts)
        for (const PartOutput &o : p.m.outputs) {
            const long long size = file_size(p.file(o.path));
            if (size < 0) fail("Cannot read " + in_quotes(p.file(o.path)) + ", an output of " + part_name(p) + ".");
            // Only the warning log has a split, and it must lie within the file, because
            // merge_output uses it as the end of one range and the start of another. For the other
            // kinds it must still be -1.
            const bool split_ok = o.kind == OutputKind::warnings ? o.split >= 0 && o.split <= o.size : o.split == -1;
            // The cheap comparisons come first, so the file is read for its checksum only when
            // they pass.
            if (size != o.size || !split_ok || file_checksum(p.file(o.path)) != o.checksum)
                fail(in_quotes(p.file(o.path)) + " has changed since " + part_name(p) + " wrote it.");
        }
}

// The first line of a table with its newline ("" when the file has none).
std::string header_line(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // eof after a successful getline means that the line had no newline. It then counts as no
    // header, as the next part's rows would be joined onto it.
    if (!std::getline(in, line) || in.eof()) return "";
    return line + "\n";
}

// Every part's table starts with the same header line, which the merge keeps once.
void check_headers(const std::vector<Part> &parts)
{
    for (size_t i = 0; i < parts[0].m.outputs.size(); i++) {
        const PartOutput &first = parts[0].m.outputs[i];
        if (first.kind != OutputKind::table) continue;
        const std::string header = header_line(parts[0].file(first.path));
        for (const Part &p : parts)
            if (header.empty() || header_line(p.file(first.path)) != header)
                fail(in_quotes(p.file(first.path)) + " does not start with the header line of " +
                     in_quotes(parts[0].file(first.path)) + ".");
    }
}

void check_out_dir(const std::string &out_dir, const std::vector<Part> &parts)
{
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (!fs::is_directory(out_dir, ec)) fail("Cannot create output folder " + in_quotes(out_dir) + ".");
    // Compares the folders themselves and not their spelling, so "run1" and "./run1" count as one.
    // Merging into a part's folder would replace that part's own outputs. The folder must exist
    // for this, hence its creation above.
    for (const Part &p : parts)
        if (fs::equivalent(out_dir, p.dir, ec))
            fail("The output folder " + in_quotes(out_dir) + " is the folder of " + part_name(p) + ".");
}

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

File open_file(const std::string &path, const char *mode) { return File(std::fopen(path.c_str(), mode), std::fclose); }

// Streams byte ranges of files into one merged file: merged files can be far larger than
// memory. It is written as NAME.incomplete and takes its name once whole, so a merge that
// fails leaves no file that looks complete.
class Writer {
public:
    // partial_ is built from path_, so path_ must stay declared first: members are initialised in
    // the order of their declaration.
    explicit Writer(std::string path) : path_(std::move(path)), partial_(path_ + ".incomplete"), out_(nullptr, std::fclose)
    {
        std::error_code ec;
        // An output path may contain subfolders, which do not exist yet below out_dir. An error
        // here is left to the opening of the file, which then fails.
        fs::create_directories(fs::path(path_).parent_path(), ec);
        out_ = open_file(partial_, "wb");
        if (!out_) fail("Cannot create " + in_quotes(path_) + ".");
    }
    ~Writer()
    {
        // out_ is still set only when close() was not reached, as when fail() throws in the middle
        // of a copy; the unfinished file is then removed.
        if (out_) std::remove(partial_.c_str());
    }

    // Appends bytes [begin, end) of from to the merged file. An empty range adds nothing, but the
    // source must still open.
    void copy(const std::string &from, long long begin, long long end)
    {
        File in = open_file(from, "rb");
        if (!in || fseeko(in.get(), begin, SEEK_SET) != 0) fail("Cannot read " + in_quotes(from) + ".");
        char buf[1 << 16];
        for (long long left = end - begin; left > 0;) {
            const size_t want = left < static_cast<long long>(sizeof buf) ? static_cast<size_t>(left) : sizeof buf;
            const size_t got = std::fread(buf, 1, want, in.get());
            // The range was checked against the file's size, so a short read means an error or a
            // file that shrank since.
            if (got != want) fail("Cannot read " + in_quotes(from) + ".");
            if (std::fwrite(buf, 1, got, out_.get()) != got) cannot_write();
            left -= static_cast<long long>(got);
        }
    }

    void close()
    {
        // Buffered bytes may reach the disk only now, so a full disk can first show here.
        // release() leaves out_ empty, so the destructor does nothing more and the failure path
        // below must remove the file itself.
        const bool closed = std::fclose(out_.release()) == 0;
        if (!closed || std::rename(partial_.c_str(), path_.c_str()) != 0) {
            // Saved before std::remove, which may overwrite errno.
            const int err = errno;
            std::remove(partial_.c_str());
            fail("Cannot write " + in_quotes(path_) + ": " + std::strerror(err) + ".");
        }
    }

private:
    [[noreturn]] void cannot_write()
    {
        const int err = errno;
        fail("Cannot write " + in_quotes(path_) + ": " + std::strerror(err) + ".");
    }
    std::string path_, partial_;
    File out_;
};

// Merges output number which. For a table with a 20-byte header and parts of 100 and 80 bytes it
// writes 20 + 80 + 60 = 160 bytes. For warning logs split at 30 of 50 and 10 of 40 it writes 30 +
// 10, then 20 + 30.
void merge_output(const std::string &out_dir, const std::vector<Part> &parts, size_t which)
{
    const PartOutput &first = parts[0].m.outputs[which];
    Writer w(out_dir + "/" + first.path);
    // Stays 0 for the other kinds, so the copy of the header adds nothing and each part is read
    // from its first byte.
    const long long header = first.kind == OutputKind::table ? header_line(parts[0].file(first.path)).size() : 0;
    w.copy(parts[0].file(first.path), 0, header);
    for (const Part &p : parts) {
        const PartOutput &o = p.m.outputs[which];
        const std::string from = p.file(o.path);
        const long long begin = header;
        // The single-variant warnings of every part come before the gene warnings of any.
        w.copy(from, begin, o.kind == OutputKind::warnings ? o.split : o.size);
    }
    if (first.kind == OutputKind::warnings)
        for (const Part &p : parts) w.copy(p.file(p.m.outputs[which].path), p.m.outputs[which].split, p.m.outputs[which].size);
    // Gives the file its final name; without this call the destructor would discard it.
    w.close();
}

// The console: the first part's lines up to the start of the tests, the single-variant
// lines of every part, then their gene lines, then the last part's closing lines.
void check_console(const std::vector<Part> &parts, const std::string &name)
{
    if (!inside_folder(name)) fail("The console file " + in_quotes(name) + " must be a relative name inside each part folder.");
    // Both would be written to the same path in out_dir, and the console, merged last, would
    // replace the output.
    for (const PartOutput &o : parts[0].m.outputs)
        if (o.path == name) fail("The console file " + in_quotes(name) + " is an output file of the run.");
    for (const Part &p : parts) {
        const long long *c = p.m.console;
        // A mark that could not be taken is -1, so it fails either the test of the first mark or
        // the comparison with the one before. Equal marks are fine: that stage printed nothing.
        bool ordered = c[CONSOLE_BEGIN] >= 0;
        for (int i = 1; i < CONSOLE_MARKS; i++) ordered = ordered && c[i] >= c[i - 1];
        if (!ordered) fail(part_name(p) + " did not write its console to a file, so it cannot be merged.");
        // The manifest holds no checksum of the console, so its size at the end of the run is what
        // ties the file to the part.
        if (file_size(p.file(name)) != c[CONSOLE_END])
            fail(in_quotes(p.file(name)) + " is not the console of " + part_name(p) + ".");
    }
}

void merge_console(const std::string &out_dir, const std::vector<Part> &parts, const std::string &name)
{
    Writer w(out_dir + "/" + name);
    // Starts at the first mark and not at 0: what stood in the file before the run began is left
    // out.
    w.copy(parts[0].file(name), parts[0].m.console[CONSOLE_BEGIN], parts[0].m.console[CONSOLE_START]);
    for (const Part &p : parts) w.copy(p.file(name), p.m.console[CONSOLE_START], p.m.console[CONSOLE_SPLIT]);
    for (const Part &p : parts) w.copy(p.file(name), p.m.console[CONSOLE_SPLIT], p.m.console[CONSOLE_TAIL]);
    const Part &last = parts.back();
    w.copy(last.file(name), last.m.console[CONSOLE_TAIL], last.m.console[CONSOLE_END]);
    w.close();
}

} // namespace

void merge_parts(const std::string &out_dir, const std::vector<std::string> &part_dirs, const std::string &console_name)
{
    std::vector<Part> parts;
    for (const std::string &dir : part_dirs) parts.push_back(load_part(dir));
    // The checks below read parts[0], so an empty list has to stop here.
    if (parts.empty()) fail("No part folder was given.");
    check_order(parts);
    check_same_run(parts);
    check_outputs(parts);
    check_headers(parts);
    if (!console_name.empty()) check_console(parts, console_name);
    // Comes after the other checks because it creates the folder: refused parts leave no new
    // folder behind.
    check_out_dir(out_dir, parts);
    for (size_t i = 0; i < parts[0].m.outputs.size(); i++) merge_output(out_dir, parts, i);
    if (!console_name.empty()) merge_console(out_dir, parts, console_name);
}
