#include <cstdio>
#include <exception>

#include "gene_burden.h"
#include "gene_output.h"
#include "gene_report.h"
#include "gene_tests.h"
#include "input/gene_matrix.h"
#include "input/gene_select.h"
#include "input/weight_file.h"
#include "input_files.h"
#include "kill.h"
#include "progress.h"
#include "resample_progress.h"
#include "numeric/parallel.h"
#include "resampling.h"
#include "stages.h"
#include "test_hooks.h"

// The gene's customized weights. A weighted gene whose selected variant has no weight line
// would leave that variant's weights unset, so its customized-weight test is skipped.
static void read_weights(const RunConfig &cfg, WeightIndex &weights, GeneData &gene, GeneReport &rep)
{
    if (!weights.in) open_weight_file(cfg.wfile, weights);
    long missing;
    gene.n_weight = read_gene_weights(weights, gene.geneID, gene.gene_snpID, gene.wt, missing);
    if (missing >= 0) {
        rep.warn("GENE %s Warning: No weight for variant %s in the weight file, so the customized weight test is "
                 "not conducted.\n",
                 gene.geneID.c_str(), gene.gene_snpID[missing].c_str());
        gene.n_weight = 0;
        gene.wt.reset();
    }
}

namespace {

// One gene on its way to its row: its genotypes while it is tested, its result and report,
// a stop raised while testing it, and its resampling.
struct GeneSlot {
    GeneData gene;
    GeneReport rep;
    GeneResult res;
    bool tested = false;
    std::exception_ptr fault;
    bool resample = false;
    EngineEntity entity;
};

// Genes are read in chunks and tested over the threads; with resampling a batch of them
// goes through the engine together, which generates each step's resamples once per batch.
constexpr size_t CHUNK_PER_THREAD = 8;
constexpr size_t BATCH_ENTRIES = size_t{8} << 20;
constexpr size_t BATCH_GENES = 8192;

class GeneBatch {
public:
    GeneBatch(const RunConfig &cfg, RunData &data, ResampleRun &run, Progress &line)
        : cfg_(cfg), data_(data), run_(run), line_(line), chunk_(CHUNK_PER_THREAD * static_cast<size_t>(cfg.threads)),
          work_(static_cast<size_t>(cfg.threads))
    {
        for (BurdenWork &w : work_) init_burden_work(cfg, data.pheno.NROW, data.pheno.NCOL, w);
    }

    GeneSlot &add() { return slots_.emplace_back(); }
    void drop_last() { slots_.pop_back(); }
    bool chunk_full() const { return slots_.size() - tested_ >= chunk_; }
    bool full() const
    {
        return !cfg_.PERM_FLAG || cfg_.reference_resampling || slots_.size() >= BATCH_GENES ||
               entries_ >= BATCH_ENTRIES || faulted_;
    }

    // Tests the genes read since the last chunk.
    void test_chunk()
    {
        const size_t first = tested_;
        const bool reference = cfg_.PERM_FLAG && cfg_.reference_resampling;
        // The gene-by-gene reference path shares one set of work arrays: one thread.
        parallel_for(reference ? 1 : cfg_.threads, static_cast<long>(slots_.size() - first), [&](long c, int t) {
            GeneSlot &slot = slots_[first + static_cast<size_t>(c)];
            if (slot.fault) return;
            try {
                slot.tested = test_gene(slot, work_[static_cast<size_t>(t)]);
            } catch (const FatalExit &) {
                slot.fault = std::current_exception();
            }
            slot.gene = GeneData{};
        });
        for (size_t c = first; c < slots_.size(); c++) {
            entries_ += entity_entries(slots_[c].entity);
            faulted_ = faulted_ || slots_[c].fault;
        }
        tested_ = slots_.size();
    }

    // Tests what is pending, resamples the batch and writes it out in gene order, up to the
    // first gene that stops the run.
    void finish()
    {
        test_chunk();
        std::vector<EngineEntity *> entities;
        for (GeneSlot &slot : slots_) {
            if (slot.fault) break;
            if (slot.resample) entities.push_back(&slot.entity);
        }
        if (!entities.empty()) run_engine_shown(entities, run_, cfg_.threads, line_, "genes");
        for (GeneSlot &slot : slots_) {
            if (slot.fault) {
                slot.rep.flush();  // what the gene printed before the stop comes first
                std::rethrow_exception(slot.fault);
            }
            if (slot.resample) gene_entity_results(cfg_, slot.entity, slot.res.geneID, slot.rep, slot.res);
            if (slot.tested) slot.rep.append(cfg_.output, gene_row(cfg_, slot.res), OUTPUT_CANNOT);
            data_.summary.gene(cfg_, slot.tested ? &slot.res : nullptr);
            slot.rep.flush();
        }
        slots_.clear();
        tested_ = entries_ = 0;
        test_pause("gene");
    }

private:
    // The tests of one gene with selected variants, in their fixed order. False when the gene
    // cannot be tested (it then gets no row).
    bool test_gene(GeneSlot &slot, BurdenWork &burden)
    {
        GeneData &gene = slot.gene;
        if (!burden_gene_tests(cfg_, data_, gene, burden, slot.rep, slot.res)) return false;
        skat_step(cfg_, data_, gene, slot.rep, slot.res);
        VtKeep vt;
        vt_step(cfg_, data_, gene, slot.rep, slot.res, vt);
        multi_step(cfg_, data_, gene, slot.rep, slot.res);
        if (cfg_.omnibus) omnibus_step(slot.res);
        if (!cfg_.PERM_FLAG) return true;
        if (cfg_.reference_resampling)
            gene_resampling(cfg_, data_, run_, gene, burden, vt, slot.rep, slot.res);
        else
            slot.resample = gene_entity(cfg_, data_, run_, gene, burden, vt, slot.res, slot.entity);
        return true;
    }

    const RunConfig &cfg_;
    RunData &data_;
    ResampleRun &run_;
    Progress &line_;
    size_t chunk_, tested_ = 0, entries_ = 0;
    bool faulted_ = false;
    std::vector<BurdenWork> work_;
    std::vector<GeneSlot> slots_;
};

} // namespace

void gene_stage(const RunConfig &cfg, RunData &data, ResampleRun &resampling)
{
    const GeneMap &map = data.map;
    const GenoData &geno = data.geno;
    const long N = data.pheno.NROW;

    VariantIndex index;
    index_map_variants(map, geno, index);
    GeneSelection sel;
    init_gene_selection(geno.NROW, map.EXT_THRESH, sel);
    // Opened at the first gene with selected variants, and kept open for the rest.
    std::unique_ptr<GenoRows> reader;
    WeightIndex &weights = data.weights;  // opened by the loading stage

    create_gene_files(cfg);
    Progress progress("Gene tests", map.N_GENE, "genes", cfg.progress);
    GeneBatch batch(cfg, data, resampling, progress);
    for (long k = 0; k < map.N_GENE; k++) {
        progress.step(k);
        if (!in_chunk(cfg.chunk, map.NROW, map.gene_start[k])) continue;  // -chunk: another part's gene
        const std::string geneID = map.geneID[map.gene_start[k]];
        if (select_gene_variants(map, k, geno, index, cfg.MAF_UB, cfg.NA_UB, sel) == 0) continue;
        if (!reader) {
            if (!(reader = data.source->open_rows())) {
                stop_runf("GENE %s Error: Cannot open genotype file '%s'.\n", geneID.c_str(),
                          genotype_path(cfg).c_str());
            }
        }
        if (batch.chunk_full()) {
            batch.test_chunk();
            if (batch.full()) batch.finish();
        }
        GeneSlot &slot = batch.add();
        slot.gene.geneID = slot.res.geneID = geneID;
        const InputStatus st = build_gene_matrix(geno, sel, map.EXT_THRESH, N, *reader, slot.gene);
        if (!st.ok()) {
            // The genes before the unreadable row keep their rows.
            batch.drop_last();
            batch.finish();
            stop_on_fault(st);
        }
        // The weight file is read in gene order, here rather than over the threads.
        try {
            if (cfg.mwf) read_weights(cfg, weights, slot.gene, slot.rep);
        } catch (const FatalExit &) {
            slot.fault = std::current_exception();
        }
    }
    batch.finish();
}
