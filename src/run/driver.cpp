/*
 * Runs one analysis from the command line to the closing summary. The stages share cfg, data and
 * the resampling state, each relying on what earlier ones filled in, so their order matters. The
 * part recorder is called between them to mark the console output and the stage split.
 */
#include "driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "cli/banner.h"
#include "output/com_output.h"
#include "cli/config.h"
#include "output/console.h"
#include "output/gene_output.h"
#include "cli/help.h"
#include "output/interrupt.h"
#include "process/memory_limit.h"
#include "resamplerun/resampling.h"
#include "resamplerun/resample_progress.h"
#include "cli/output_paths.h"
#include "part/part_run.h"
#include "stages.h"
#include "process/test_hooks.h"
#include "output/warnings.h"

// fmt goes straight to printf with one string argument, so it must hold exactly one %s.
static void print_clock_line(const char *fmt)
{
    std::printf(fmt, clock_text(std::time(nullptr)).c_str());
}

int run_kovra(int argc, const char *const *argv)
{
    // An information request ends here with status 0, before the signal handling is set up or any
    // option is read.
    if (print_information(argc, argv)) return 0;
    stop_on_signals();
    // KOVRA_CPU_SPLIT=1: the resampling's CPU by phase on standard error, for the benchmarks.
    const char *split = std::getenv("KOVRA_CPU_SPLIT");
    // Only the exact text "1" switches the split on; "0", "yes" or an unset variable leaves it as
    // it is.
    if (split && std::strcmp(split, "1") == 0) cpu_split_switch_on();
    RunConfig cfg;
    PartRecorder part;
    // cfg still holds its defaults here, as read_options fills it further down.
    part.console_mark(cfg, CONSOLE_BEGIN);
    print_banner();
    print_clock_line("\nKOVRA started: %s\n");
    std::printf("\n*---------------- Loading options...----------------*\n");

    read_options(argc, argv, cfg);
    check_output_paths(cfg);
    part.begin(cfg, argc, argv);

    RunData data;
    std::printf("\n*----------------- Loading data...-----------------*\n");
    set_run_step("loading the input files");
    load_stage(cfg, data);
    test_pause("loaded");
    check_console();
    set_run_step("fitting the null model");
    ResampleRun resampling;
    // Needs the loaded phenotype for its subject and column counts, and comes before the fit so
    // that a run without enough memory stops early.
    allocate_resampling(cfg, data, resampling);
    null_model_stage(cfg, data);
    // Must follow the null model stage, since it stores pointers into the fitted arrays of data;
    // data therefore has to outlive their use by the tests. Without PERM_FLAG both resampling
    // calls return at once.
    bind_resampling(cfg, data, resampling);

    std::printf("\n*---------------- START KOVRA TEST ----------------*\n");
    print_clock_line("              %s\n");
    if (cfg.mmsgl) open_warning_log(cfg.msglog);
    part.console_mark(cfg, CONSOLE_START);

    if (cfg.DOCOM) {
        set_run_step("running the single-variant tests");
        single_variant_stage(cfg, data, resampling);
        finish_com_output(cfg.output_com);
        check_console();
    }
    part.stage_split(cfg);
    part.console_mark(cfg, CONSOLE_SPLIT);
    if (cfg.DORARE) {
        set_run_step("running the gene tests");
        gene_stage(cfg, data, resampling);
        finish_gene_files(cfg);
        check_console();
    }
    set_run_step("ending the run");

    close_warning_log();
    part.console_mark(cfg, CONSOLE_TAIL);
    std::printf("\n*----------------- END KOVRA TEST -----------------*\n");
    print_clock_line("              %s");
    flush_console();
    if (cpu_split_on()) {
        double seconds[CPU_PHASES];
        cpu_split_seconds(seconds);
        std::fprintf(stderr, "CPU split of the resampling: %s\n", cpu_split_text(seconds).c_str());
    }
    // A run without the options beyond the core set writes nothing on a redirected standard error.
    if (cfg.summary || cfg.progress || isatty(STDERR_FILENO) == 1)
        std::fputs(data.summary.text(cfg, data.map, data.geno).c_str(), stderr);
    part.console_mark(cfg, CONSOLE_END);
    part.finish(cfg);
    return 0;
}
