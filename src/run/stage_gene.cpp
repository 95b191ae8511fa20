#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>

#include "burden/gene_burden.h"
#include "output/gene_output.h"
#include "output/gene_report.h"
#include "custom/gene_multi.h"
#include "genestep/gene_tests.h"
#include "omnibus/gene_omnibus.h"
#include "skat/gene_skat.h"
#include "vt/gene_vt.h"
#include "input/gene_matrix.h"
#include "input/gene_select.h"
#include "input/weight_file.h"
#include "input_files.h"
#include "numeric/error.h"
#include "memory_budget.h"
#include "resample/block.h"
#include "output/progress.h"
#include "resample_queue.h"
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
// takes the first step of its schedule together, and the genes that go on wait for the
// later steps with those of the next batches (see ResampleQueue). A chunk holds a few genes
// per thread, fewer when their carriers fill the budget's chunk share; a batch grows until
// what its genes and the waiting ones keep fills the batch share, and the waiting steps run
// when the waiting genes and the rows held behind them fill half of it, or at the end.
constexpr size_t CHUNK_PER_THREAD = 8;
constexpr size_t BATCH_GENES = 8192;

// Bytes of a gene's carriers while it waits for its tests: each entry in both views.
double carrier_bytes(const Carriers &c)
{
    constexpr double PER_ENTRY = sizeof(int) * 2 + sizeof(double) * 3 + sizeof(long) + sizeof(uint64_t);
    return static_cast<double>(c.entries()) * PER_ENTRY + static_cast<double>(c.K) * 64;
}

// Bytes a gene's carriers keep reserved, whatever the gene they hold now.
double carrier_room(const Carriers &c)
{
    return static_cast<double>(c.col.capacity() * sizeof(long) + c.idx.capacity() * sizeof(int) +
                               (c.raw.capacity() + c.coded.capacity() + c.sraw.capacity()) * sizeof(double) +
                               c.subj.capacity() * sizeof(int) + (c.row.capacity() + c.at.capacity()) * sizeof(long) +
                               c.var.capacity() * sizeof(int));
}

// The carriers of tested genes are kept for the genes read next, unless they reserve more than
// this many times the mean need of the genes just tested (and more than a floor): a few large
// genes would otherwise leave every kept object at their size.
constexpr double SPARE_ROOM_FACTOR = 2;
constexpr double SPARE_ROOM_FLOOR = 4.0 * 1024 * 1024;

class GeneBatch {
public:
    GeneBatch(const RunConfig &cfg, RunData &data, ResampleRun &run, Progress &line)
        : cfg_(cfg), data_(data), chunk_(CHUNK_PER_THREAD * static_cast<size_t>(cfg.threads)),
          budget_(memory_budget(cfg.memory_mb)), work_(static_cast<size_t>(cfg.threads)),
          vt_(static_cast<size_t>(cfg.threads)), run_(run), queue_(run, cfg.threads, line, "genes")
    {
        for (BurdenWork &w : work_) init_burden_work(cfg, data, w);
    }

    // A new slot whose carriers reuse the room of a gene already tested.
    GeneSlot &add()
    {
        GeneSlot &slot = slots_.emplace_back();
        if (!spare_.empty()) {
            slot.gene.c = std::move(spare_.back());
            spare_.pop_back();
        }
        return slot;
    }
    void drop_last() { slots_.pop_back(); }
    // Counts the carriers of the gene just read.
    void hold(const GeneSlot &slot) { chunk_bytes_ += carrier_bytes(slot.gene.c); }
    bool chunk_full() const
    {
        return slots_.size() - tested_ >= chunk_ || chunk_bytes_ >= chunk_share(budget_);
    }
    bool full() const
    {
        return !cfg_.PERM_FLAG || slots_.size() - batch_ >= BATCH_GENES ||
               kept_bytes_ + chunk_bytes_ + held_bytes() >= batch_share(budget_) || faulted_;
    }
    size_t budget() const { return budget_; }

    // Tests the genes read since the last chunk.
    void test_chunk()
    {
        const size_t first = tested_;
        parallel_for(cfg_.threads, static_cast<long>(slots_.size() - first), [&](long c, int t) {
            GeneSlot &slot = slots_[first + static_cast<size_t>(c)];
            if (slot.fault) return;
            try {
                slot.tested = test_gene(slot, work_[static_cast<size_t>(t)], vt_[static_cast<size_t>(t)]);
            } catch (const kovra::Error &) {
                slot.fault = std::current_exception();
            }
        });
        const double room = std::max(SPARE_ROOM_FLOOR, SPARE_ROOM_FACTOR * chunk_bytes_ /
                                                            static_cast<double>(std::max<size_t>(1, slots_.size() - first)));
        for (size_t c = first; c < slots_.size(); c++) {
            GeneSlot &slot = slots_[c];
            kept_bytes_ += entity_bytes(slot.entity);
            faulted_ = faulted_ || slot.fault;
            if (carrier_room(slot.gene.c) <= room) spare_.push_back(std::move(slot.gene.c));
            slot.gene = GeneData{};
        }
        tested_ = slots_.size();
        chunk_bytes_ = 0;
    }

    // Tests what is pending, takes the batch through the first step of its resampling, runs
    // the waiting steps when they hold too much (or a gene faulted), and writes out the genes
    // done, in gene order, up to the first gene that stops the run.
    void finish_batch()
    {
        test_chunk();
        start_batch();
        if (faulted_ || held_bytes() >= batch_share(budget_) / 2) queue_.drain();
        write_done();
        test_pause("gene");
    }

    // The same, and every waiting step: every gene read is written out.
    void finish()
    {
        test_chunk();
        start_batch();
        queue_.drain();
        write_done();
        test_pause("gene");
    }

private:
    // The tests of one gene with selected variants, in their fixed order. False when the gene
    // cannot be tested (it then gets no row).
    bool test_gene(GeneSlot &slot, BurdenWork &burden, VtKeep &vt)
    {
        GeneData &gene = slot.gene;
        if (!burden_gene_tests(cfg_, data_, gene, burden, slot.rep, slot.res)) return false;
        skat_step(cfg_, data_, gene, burden, slot.rep, slot.res);
        vt_step(cfg_, data_, gene, burden, slot.rep, slot.res, vt);
        multi_step(cfg_, data_, gene, burden, slot.rep, slot.res);
        if (cfg_.omnibus) omnibus_step(slot.res);
        if (cfg_.PERM_FLAG) slot.resample = gene_entity(cfg_, data_, run_, gene, burden, vt, slot.res, slot.entity);
        return true;
    }

    // The entities of the batch up to the first gene that faulted go through the first step.
    void start_batch()
    {
        std::vector<EngineEntity *> entities;
        for (size_t c = batch_; c < slots_.size(); c++) {
            GeneSlot &slot = slots_[c];
            if (slot.fault) break;
            if (slot.resample) entities.push_back(&slot.entity);
        }
        if (!entities.empty()) queue_.start(entities);
        batch_ = slots_.size();
        kept_bytes_ = 0;
    }

    // Writes the genes whose resampling is over, in gene order, up to the first one that
    // still waits; a gene that faulted, or whose resampled trait stopped the run, ends it.
    void write_done()
    {
        while (!slots_.empty()) {
            GeneSlot &slot = slots_.front();
            if (!slot.fault && slot.resample && !entity_done(slot.entity)) break;
            if (slot.fault) {
                slot.rep.flush();  // what the gene printed before the stop comes first
                std::rethrow_exception(slot.fault);
            }
            if (slot.resample) gene_entity_results(cfg_, slot.entity, slot.res.geneID, slot.rep, slot.res);
            if (slot.tested) slot.rep.append(cfg_.output, gene_row(cfg_, slot.res), OUTPUT_CANNOT);
            data_.summary.gene(cfg_, slot.tested ? &slot.res : nullptr);
            slot.rep.flush();
            slots_.pop_front();
            batch_--, tested_--;
        }
    }

    // What the waiting genes keep, with the genes held behind them until they are written.
    double held_bytes() const
    {
        return queue_.waiting_bytes() + static_cast<double>(batch_) * static_cast<double>(sizeof(GeneSlot) + 256);
    }

    const RunConfig &cfg_;
    RunData &data_;
    size_t chunk_;
    size_t batch_ = 0, tested_ = 0;  // the first slot of the batch, and the first one not tested
    size_t budget_;
    double chunk_bytes_ = 0, kept_bytes_ = 0;
    bool faulted_ = false;
    std::vector<BurdenWork> work_;
    std::vector<VtKeep> vt_;
    std::vector<Carriers> spare_;
    std::deque<GeneSlot> slots_;
    ResampleRun &run_;
    ResampleQueue queue_;
};

// What testing one gene takes: its carriers and, with resampling, a block of one lane group.
double gene_need(const RunConfig &cfg, const RunData &data, const Carriers &c)
{
    double need = carrier_bytes(c);
    if (cfg.PERM_FLAG)
        need += BLOCK_LANES * resample_bytes(static_cast<int>(data.pheno.NROW), static_cast<int>(data.pheno.NCOL));
    return need;
}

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
                kill_KOVRAf("GENE %s Error: Cannot open genotype file '%s'.\n", geneID.c_str(),
                            genotype_path(cfg).c_str());
            }
        }
        if (batch.chunk_full()) {
            batch.test_chunk();
            if (batch.full()) batch.finish_batch();
        }
        GeneSlot &slot = batch.add();
        slot.gene.geneID = slot.res.geneID = geneID;
        try {
            build_gene_matrix(geno, sel, map.EXT_THRESH, N, *reader, slot.gene);
        } catch (const kovra::Error &) {
            // The genes before the unreadable row keep their rows.
            batch.drop_last();
            batch.finish();
            throw;
        }
        batch.hold(slot);
        const double need = gene_need(cfg, data, slot.gene.c);
        if (need > static_cast<double>(batch.budget())) {
            batch.drop_last();
            batch.finish();
            const double budget_mb = cfg.memory_mb > 0 ? cfg.memory_mb : static_cast<double>(batch.budget()) / 1048576;
            kill_KOVRA_console_only("GENE %s Error: The memory budget of %g MB (-memory) cannot hold this gene, "
                                    "which needs %.2f MB.\n",
                                    geneID.c_str(), budget_mb, need / 1048576.0);
        }
        // The weight file is read in gene order, here rather than over the threads.
        try {
            if (cfg.mwf) read_weights(cfg, weights, slot.gene, slot.rep);
        } catch (const kovra::Error &) {
            slot.fault = std::current_exception();
        }
    }
    batch.finish();
}
