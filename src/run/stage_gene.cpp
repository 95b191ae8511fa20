#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>

#include "entity_batch.h"
#include "gene_test_table.h"
#include "input/gene_matrix.h"
#include "input/gene_select.h"
#include "input/weight_file.h"
#include "input/input_files.h"
#include "process/memory_budget.h"
#include "numeric/error.h"
#include "output/gene_output.h"
#include "output/gene_report.h"
#include "output/progress.h"
#include "resample/block.h"
#include "resamplerun/resampling.h"
#include "stages.h"
#include "process/test_hooks.h"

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

// One gene on its way to its row: its genotypes while it is tested, and its result.
struct GeneSlot : BatchSlot {
    GeneData gene;
    GeneResult res;
    bool tested = false;
};

// Genes are read in chunks and tested over the threads (see EntityBatch). A chunk holds a few
// genes per thread, fewer when their carriers fill the budget's chunk share; with resampling,
// a batch grows until what its genes and the waiting ones keep fills the batch share.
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

// The gene stage's part of the batch: the gene tests of the table with each thread's
// workspace, the resampling of a tested gene, its row, and the carriers kept for reuse.
class GenePolicy {
public:
    using Slot = GeneSlot;

    GenePolicy(const RunConfig &cfg, RunData &data, ResampleRun &run)
        : cfg_(cfg), data_(data), run_(run), work_(static_cast<size_t>(cfg.threads))
    {
        for (GeneWork &w : work_) prepare_gene_work(cfg, data, w);
    }

    // Gives a new slot's gene the room of a gene already tested: its carriers and its arrays.
    void reuse(GeneSlot &slot)
    {
        if (spare_.empty()) return;
        slot.gene = std::move(spare_.back());
        spare_.pop_back();
    }
    // Counts the carriers of the gene just read.
    void hold(const GeneSlot &slot) { chunk_bytes_ += carrier_bytes(slot.gene.c); }

    // The tests of one gene with selected variants, then its resampling.
    void test(GeneSlot &slot, size_t, int thread)
    {
        GeneWork &work = work_[static_cast<size_t>(thread)];
        slot.tested = run_gene_tests(cfg_, data_, slot.gene, work, slot.rep, slot.res);
        if (slot.tested && cfg_.PERM_FLAG)
            slot.resample = gene_entity(cfg_, data_, run_, slot.gene, work.burden, work.vt, slot.res, slot.entity);
    }

    // Counts what the tested genes keep, and keeps their carriers and arrays for the genes read
    // next.
    void tested(std::deque<GeneSlot> &slots, size_t first)
    {
        const double room = std::max(SPARE_ROOM_FLOOR, SPARE_ROOM_FACTOR * chunk_bytes_ /
                                                            static_cast<double>(std::max<size_t>(1, slots.size() - first)));
        for (size_t c = first; c < slots.size(); c++) {
            GeneSlot &slot = slots[c];
            kept_bytes_ += entity_bytes(slot.entity);
            if (carrier_room(slot.gene.c) <= room) spare_.push_back(std::move(slot.gene));
            slot.gene = GeneData{};
        }
        chunk_bytes_ = 0;
    }

    bool chunk_full(size_t budget) const { return chunk_bytes_ >= chunk_share(budget); }
    bool full(size_t slots, double held, size_t budget) const
    {
        return slots >= BATCH_GENES || kept_bytes_ + chunk_bytes_ + held >= batch_share(budget);
    }

    // A gene that cannot be tested gets no row, but counts in the summary.
    void write(GeneSlot &slot)
    {
        if (slot.resample && gene_entity_results(cfg_, slot.entity, slot.res.geneID, slot.rep, slot.res))
            report_gene_tests(cfg_, slot.res);
        if (slot.tested) slot.rep.append(cfg_.output, gene_row(cfg_, slot.res), OUTPUT_CANNOT);
        data_.summary.gene(cfg_, slot.tested ? &slot.res : nullptr);
    }

    void batch_done()
    {
        kept_bytes_ = 0;
        test_pause("gene");
    }

private:
    const RunConfig &cfg_;
    RunData &data_;
    ResampleRun &run_;
    std::vector<GeneWork> work_;
    std::vector<GeneData> spare_;
    double chunk_bytes_ = 0, kept_bytes_ = 0;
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
    GenePolicy genes(cfg, data, resampling);
    EntityBatch<GenePolicy> batch(cfg, resampling, progress, "genes", CHUNK_PER_THREAD * static_cast<size_t>(cfg.threads),
                                  genes);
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
            if (batch.full()) batch.finish(false);
        }
        GeneSlot &slot = batch.add();
        genes.reuse(slot);
        slot.gene.geneID = slot.res.geneID = geneID;
        try {
            build_gene_matrix(geno, sel, map.EXT_THRESH, N, *reader, slot.gene);
        } catch (const kovra::Error &) {
            // The genes before the unreadable row keep their rows.
            batch.drop_last();
            batch.finish();
            throw;
        }
        genes.hold(slot);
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
