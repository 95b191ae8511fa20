// The single-variant stage: every common variant of the genotype file, one at a time, scored
// against the null model, one row per tested variant in file order.
#include <cmath>
#include <cstdio>
#include <deque>

#include "entity_batch.h"
#include "spa/gene_spa.h"
#include "output/com_output.h"
#include "output/gene_report.h"
#include "input/input_files.h"
#include "numeric/error.h"
#include "output/progress.h"
#include "process/memory_budget.h"
#include "resamplerun/resample_queue.h"
#include "resamplerun/resampling.h"
#include "single/common_variant.h"
#include "single/single.h"
#include "stages.h"
#include "process/test_hooks.h"

bool scores_in_loading_pass(const RunConfig &cfg) { return cfg.DOCOM && !cfg.PERM_FLAG && !cfg.mchunk; }

namespace {

// The variance warning of a tested variant whose p-value was not computed.
void warn_not_computed(GeneReport &rep, const std::string &snpID)
{
    rep.warn("SNP %s Warning: Variance estimate=0 for observed test statistic, so the p-value "
             "cannot be calculated.\n",
             snpID.c_str());
}

// One tested variant on its way to its row: its row in the file and its result.
struct VariantSlot : BatchSlot {
    long k = 0;
    ComResult r;
};

// Variants are read in chunks and tested over the threads (see EntityBatch). With resampling,
// a batch ends at a fixed count of score entries, or sooner when a small budget's batch share
// is full.
constexpr size_t CHUNK_PER_THREAD = 64;
constexpr size_t BATCH_ENTRIES = size_t{4} << 20;
constexpr size_t BATCH_VARIANTS = 16384;

// The single-variant stage's part of the batch: the coded columns of a chunk, the score test
// with each thread's work arrays, the resampling of a tested variant and its row.
class VariantPolicy {
public:
    using Slot = VariantSlot;

    VariantPolicy(const RunConfig &cfg, RunData &data, const ResampleRun &run, size_t chunk)
        : cfg_(cfg), data_(data), run_(run), N_(static_cast<size_t>(data.pheno.NROW)), columns_(chunk * N_),
          SZ_(static_cast<size_t>(cfg.threads), std::vector<double>(static_cast<size_t>(data.pheno.NCOL))),
          spa_(cfg.spa ? static_cast<size_t>(cfg.threads) : 0, std::vector<double>(spa_work_size(data.pheno, data.null)))
    {
    }

    // Space for the coded column of the c-th variant of the chunk.
    double *column(size_t c) { return &columns_[c * N_]; }

    void test(VariantSlot &slot, size_t c, int thread)
    {
        const size_t t = static_cast<size_t>(thread);
        double *values = column(c);
        const GenoData &geno = data_.geno;
        code_common_variant(values, static_cast<long>(N_), geno.maf[slot.k], cfg_.MODEL);
        slot.r = test_common_variant(data_.pheno, data_.null, values, SZ_[t].data(), cfg_.spa ? spa_[t].data() : nullptr);
        if (slot.r.pvalue == PVALUE_NOT_COMPUTED) {
            warn_not_computed(slot.rep, geno.snpID[slot.k]);
        } else if (cfg_.PERM_FLAG) {
            slot.resample = true;
            variant_entity(data_, run_, values, slot.r.Z, slot.entity);
        }
    }

    void tested(std::deque<VariantSlot> &slots, size_t first)
    {
        for (size_t c = first; c < slots.size(); c++) entries_ += entity_entries(slots[c].entity);
    }

    bool chunk_full(size_t) const { return false; }
    bool full(size_t slots, double held, size_t budget) const
    {
        const double kept = static_cast<double>(entries_) * (sizeof(int) + sizeof(double));
        return slots >= BATCH_VARIANTS || entries_ >= BATCH_ENTRIES || kept + held >= batch_share(budget);
    }

    void write(VariantSlot &slot)
    {
        const std::string &snpID = data_.geno.snpID[slot.k];
        if (slot.resample) slot.r.pvalue_perm = variant_entity_results(slot.entity, snpID, slot.rep);
        slot.rep.append(cfg_.output_com, com_row(snpID, slot.r, cfg_.PERM_FLAG, cfg_.effects), COM_OUTPUT_CANNOT);
        data_.summary.variant(snpID, slot.r, cfg_.PERM_FLAG);
    }

    void batch_done() { entries_ = 0; }

private:
    const RunConfig &cfg_;
    RunData &data_;
    const ResampleRun &run_;
    size_t N_;
    std::vector<double> columns_;
    std::vector<std::vector<double>> SZ_, spa_;  // per thread
    size_t entries_ = 0;
};

// The rows of the results that the loading pass computed, with their warnings, in the order
// the batches write them. The rows go out in blocks of about a megabyte, and before each
// warning, so that the warnings still follow the rows before them.
void write_scored(const RunConfig &cfg, RunData &data, const std::vector<ComResult> &scores)
{
    const GenoData &geno = data.geno;
    Progress progress("Single-variant tests", geno.NROW, "variants", cfg.progress);
    std::string rows;
    auto write_rows = [&] {
        if (rows.empty()) return;
        GeneReport rep;
        rep.append(cfg.output_com, std::move(rows), COM_OUTPUT_CANNOT);
        rep.flush();
        rows.clear();
    };
    size_t next = 0;
    for (long k = 0; k < geno.NROW; k++) {
        progress.step(k);
        if (!tested_singly(cfg, geno.maf[k], geno.naRate[k], geno.singular[k])) continue;
        const ComResult &r = scores.at(next++);
        const std::string &snpID = geno.snpID[k];
        if (r.pvalue == PVALUE_NOT_COMPUTED) {
            write_rows();
            GeneReport rep;
            warn_not_computed(rep, snpID);
            rep.flush();
        }
        rows += com_row(snpID, r, cfg.PERM_FLAG, cfg.effects);
        data.summary.variant(snpID, r, cfg.PERM_FLAG);
        if (rows.size() >= (size_t{1} << 20)) write_rows();
    }
    write_rows();
}

} // namespace

void single_variant_stage(const RunConfig &cfg, RunData &data, ResampleRun &resampling)
{
    // With resampling on the file carries the P-value_R column; a variant whose resampling
    // p-value was not computed shows "NA" there.
    const GenoData &geno = data.geno;

    create_com_output(cfg.output_com, cfg.PERM_FLAG, cfg.effects);
    test_pause("single");
    if (data.common_scores) {
        write_scored(cfg, data, *data.common_scores);
        data.common_scores.reset();
        return;
    }
    std::unique_ptr<GenoRows> reader = data.source->open_rows();
    if (!reader) {
        // No row has been read yet, so the variant name is empty.
        kill_KOVRAf("SNP %s Error: Cannot open genotype file '%s'.\n", "", genotype_path(cfg).c_str());
    }

    Progress progress("Single-variant tests", geno.NROW, "variants", cfg.progress);
    const size_t chunk = CHUNK_PER_THREAD * static_cast<size_t>(cfg.threads);
    VariantPolicy variants(cfg, data, resampling, chunk);
    EntityBatch<VariantPolicy> batch(cfg, resampling, progress, "variants", chunk, variants);
    for (long k = 0; k < geno.NROW; k++) {
        progress.step(k);
        if (!in_chunk(cfg.chunk, geno.NROW, k)) continue;  // -chunk: another part's row
        if (!tested_singly(cfg, geno.maf[k], geno.naRate[k], geno.singular[k])) continue;
        if (batch.chunk_full()) {
            batch.test_chunk();
            if (batch.full()) batch.finish(false);
        }
        batch.add().k = k;
        try {
            reader->read(k, variants.column(batch.pending() - 1));
        } catch (const kovra::Error &) {
            // The variants before the unreadable row keep their rows.
            batch.drop_last();
            batch.finish();
            throw;
        }
    }
    batch.finish();
}
