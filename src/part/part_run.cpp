/*
 * Records in one PartManifest what a part reads and writes, and saves it twice. The calls follow
 * the run: the first console mark, begin, the later marks with stage_split between the stages,
 * then finish. Marks and the split are only kept in memory, so they must be set before finish
 * writes the final manifest.
 */
#include "part_run.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "numeric/error.h"
#include "cli/output_paths.h"
#include "checksum.h"
#include "output/result_files.h"
#include "output/text_file.h"
#include "output/warnings.h"

// Nothing is flushed without -chunk: the run prints exactly as it always did.
void PartRecorder::console_mark(const RunConfig &cfg, ConsoleMark mark)
{
    if (mark == CONSOLE_BEGIN) {
        // Kept outside m_ until begin knows whether this is a part. ftello gives -1 when standard
        // output is a pipe or terminal.
        console_begin_ = ftello(stdout);  // before any output: nothing to flush, -chunk not read yet
        return;
    }
    if (!cfg.mchunk) return;
    // Flushed first so that the offset counts bytes that are in the file. A -1 makes the merge
    // refuse this console.
    m_.console[mark] = std::fflush(stdout) == 0 ? ftello(stdout) : -1;
}

static PartInput input_state(const std::string &path)
{
    // Size and time stay -1 when stat fails, so a missing file differs from an empty one.
    PartInput in{path};
    struct stat s;
    if (stat(path.c_str(), &s) == 0) {
        in.size = s.st_size;
        in.mtime_ns = static_cast<long long>(s.st_mtim.tv_sec) * 1000000000LL + s.st_mtim.tv_nsec;
    }
    return in;
}

// The manifest is replaced whole: a part stopped while writing it leaves the one before.
static void write_manifest(const PartManifest &m)
{
    write_text_or_stop(MANIFEST_NAME, format_manifest(m), false, "Error: Cannot create part manifest '%s'.\n");
    finish_output(MANIFEST_NAME);
}

void PartRecorder::begin(const RunConfig &cfg, int argc, const char *const *argv)
{
    if (!cfg.mchunk) return;
    m_.chunk = cfg.chunk;
    m_.console[CONSOLE_BEGIN] = console_begin_;
    // Starts after the program name and drops -chunk with its value, the one thing in which the
    // parts' command lines may differ: "-a x -chunk 2/4 -b" is kept as "-a x -b".
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "-chunk")) {
            i++;
            continue;
        }
        m_.command.push_back(argv[i]);
    }
    for (const RunFile &f : run_inputs(cfg)) {
        m_.inputs.push_back(input_state(f.path));
        // Writing the manifest below would overwrite that input.
        if (same_file(f.path, MANIFEST_NAME)) {
            kill_KOVRAf("Error: The %s '%s' (%s) is the same file as the part manifest.\n", f.role, f.path.c_str(), f.option);
        }
    }
    for (const RunFile &f : run_outputs(cfg)) {
        if (!inside_folder(f.path) || same_file(f.path, MANIFEST_NAME)) {
            kill_KOVRAf("Error: With -chunk, %s '%s' (%s) must be a relative path inside the folder of the run, "
                        "other than '%s'.\n",
                        f.role, f.path.c_str(), f.option, MANIFEST_NAME);
        }
        // Size, split and checksum keep their defaults until stage_split and finish fill them in.
        m_.outputs.push_back({output_kind(f.option), f.path});
    }
    write_manifest(m_);
}

void PartRecorder::stage_split(const RunConfig &cfg)
{
    if (!cfg.mchunk) return;
    for (PartOutput &o : m_.outputs)
        if (o.kind == OutputKind::warnings) o.split = warning_log_size();
}

void PartRecorder::finish(const RunConfig &cfg)
{
    if (!cfg.mchunk) return;
    // An input rewritten while the part ran may have been read half old, half new.
    for (const PartInput &in : m_.inputs)
        if (!(input_state(in.path) == in)) {
            kill_KOVRAf("Error: Input file '%s' changed while this part ran; run the part again.\n", in.path.c_str());
        }
    // Reads the files as they are on disk, so the outputs must be fully written by now: a later
    // change would make the merge refuse the part.
    for (PartOutput &o : m_.outputs) {
        o.size = input_state(o.path).size;
        o.checksum = file_checksum(o.path);
    }
    m_.complete = true;
    write_manifest(m_);
}
