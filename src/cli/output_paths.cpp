/*
 * Names the run's output files and stops the run when one of them would land on an input or on
 * another output. One table drives the renaming under a prefix, the list of outputs a
 * configuration writes and the lookup of how parts join. The check adds the temporary names to
 * that list, then compares files by device and inode or, when one does not exist yet, by resolved
 * path. prefix_outputs has to run before check_output_paths, which takes the names as they then
 * stand in the configuration.
 */
#include "output_paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "numeric/error.h"

namespace fs = std::filesystem;

std::string incomplete_name(const std::string &path) { return path + ".incomplete"; }

std::string prefixed(const std::string &prefix, const std::string &name)
{
    // back() is undefined on an empty string, so the empty prefix has to leave here.
    if (prefix.empty()) return name;
    return prefix.back() == '/' ? prefix + name : prefix + "." + name;
}

// run_outputs keeps this order, so a clash between two rows is reported on the later one and names
// the earlier one as its match.
const std::vector<OutputFile> OUTPUT_FILES = {
    {"-ofileC", &RunConfig::output_com, OutputKind::table, [](const RunConfig &c) { return c.DOCOM != 0; }},
    {"-msglog", &RunConfig::msglog, OutputKind::warnings, [](const RunConfig &c) { return c.mmsgl != 0; }},
    {"-vtlog", &RunConfig::vtlog, OutputKind::blocks, [](const RunConfig &c) { return c.DORARE != 0; }},
    {"-snplog", &RunConfig::skatlog, OutputKind::blocks, [](const RunConfig &c) { return c.DORARE != 0; }},
    {"-multilog", &RunConfig::multilog, OutputKind::blocks, [](const RunConfig &c) { return c.DORARE && c.mwf; }},
    {"-ofile", &RunConfig::output, OutputKind::table, [](const RunConfig &c) { return c.DORARE != 0; }},
};

OutputKind output_kind(const char *option)
{
    for (const OutputFile &f : OUTPUT_FILES)
        if (!std::strcmp(f.option, option)) return f.kind;
    // An option that is not in the table counts as blocks.
    return OutputKind::blocks;
}

void prefix_outputs(RunConfig &cfg, const std::vector<std::string> &given)
{
    if (cfg.out_prefix.empty()) return;
    for (const OutputFile &f : OUTPUT_FILES) {
        // -msglog always names its file, so the warning log is never renamed.
        if (f.kind == OutputKind::warnings) continue;
        // The prefix goes onto the current name, so a second call would add it again:
        // "run1.rare.out" would become "run1.run1.rare.out".
        if (std::find(given.begin(), given.end(), f.option) == given.end()) cfg.*f.path = prefixed(cfg.out_prefix, cfg.*f.path);
    }
}

std::vector<RunFile> run_inputs(const RunConfig &cfg)
{
    std::vector<RunFile> in = {{cfg.phenotype, "-pfile", "phenotype file"}};
    // Only one genotype source is listed: -vcf goes before -bfile, and -bfile before -gfile.
    if (!cfg.vcf.empty()) {
        in.push_back({cfg.vcf, "-vcf", "genotype file"});
    } else if (!cfg.bfile.empty()) {
        for (const char *ext : {".bed", ".bim", ".fam"}) in.push_back({cfg.bfile + ext, "-bfile", "genotype file"});
    } else {
        in.push_back({cfg.genotype, "-gfile", "genotype file"});
    }
    // Inputs named on the command line are guarded even when this run does not read them.
    if (cfg.DORARE || cfg.mmf) in.push_back({cfg.mapfile, "-mfile", "mapping file"});
    if (cfg.wfile_named) in.push_back({cfg.wfile, "-wfile", "weight file"});
    return in;
}

std::vector<RunFile> run_outputs(const RunConfig &cfg)
{
    std::vector<RunFile> out;
    for (const OutputFile &f : OUTPUT_FILES)
        if (f.written(cfg)) out.push_back({cfg.*f.path, f.option, "output file"});
    return out;
}

// The absolute path with every symbolic link resolved, including a last component that
// links to a file not created yet (writing through it would create that file).
static fs::path resolved(const std::string &name)
{
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    // The limit of 40 hops ends the walk when links point at each other in a circle.
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(p, ec)); hop++) {
        fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        // A relative target counts from the link's own folder, not the working directory:
        // "/a/link" pointing to "x/out" gives "/a/x/out".
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    // weakly_canonical accepts a path whose last components do not exist, as with an output not
    // created yet. If it fails, the path is only tidied as text.
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    // stat follows links, and hard links share an inode, so two unlike names of one existing file
    // match here, which comparing paths would miss.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}

static bool may_hold_data(const std::string &path)
{
    struct stat s;
    // A failed stat counts as true: a file still to be created has to be compared too.
    return stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode);
}

static std::string named(const RunFile &f) { return f.role + (" '" + f.path + "' (") + f.option + ")"; }

std::string output_clash(const std::vector<RunFile> &inputs, const std::vector<RunFile> &outputs)
{
    for (size_t i = 0; i < outputs.size(); i++) {
        const RunFile &o = outputs[i];
        if (!may_hold_data(o.path)) continue;
        for (const RunFile &f : inputs)
            if (same_file(o.path, f.path)) return "Error: " + named(o) + " is the same file as the " + named(f) + ".\n";
        // Looking only at earlier outputs tests each pair once and keeps an output from matching
        // itself.
        for (size_t j = 0; j < i; j++)
            if (same_file(o.path, outputs[j].path))
                return "Error: " + named(o) + " is the same file as the " + named(outputs[j]) + ".\n";
    }
    return "";
}

void check_output_paths(const RunConfig &cfg)
{
    std::vector<RunFile> outputs = run_outputs(cfg);
    // Each output is written under its temporary name first, which must not reach an input
    // or another output either.
    const size_t n = outputs.size();
    // n is fixed before the loop, so the names appended here get no temporary names of their own.
    // They stand after all the final names, which are therefore reported first.
    for (size_t i = 0; i < n; i++)
        if (may_hold_data(outputs[i].path))
            outputs.push_back({incomplete_name(outputs[i].path), outputs[i].option, "temporary output file"});
    std::string clash = output_clash(run_inputs(cfg), outputs);
    if (clash.empty()) return;
    kill_KOVRA(clash);
}
