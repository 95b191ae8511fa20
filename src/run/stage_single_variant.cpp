// The single-variant stage: every common variant of the genotype file, one at a time, scored
// against the null model, one row per tested variant in file order.
#include <cmath>
#include <cstdio>
#include <deque>

#include "spa/gene_spa.h"
#include "output/com_output.h"
#include "output/gene_report.h"
#include "numeric/parallel.h"
#include "input_files.h"
#include "numeric/error.h"
#include "output/progress.h"
#include "memory_budget.h"
#include "resample_queue.h"
#include "resampling.h"
#include "single/common_variant.h"
#include "single/single.h"
#include "stages.h"
#include "test_hooks.h"

bool scores_in_loading_pass(const RunConfig &cfg) { return cfg.DOCOM && !cfg.PERM_FLAG && !cfg.mchunk; }

namespace {

// The variance warning of a tested variant whose p-value was not computed.
void warn_not_computed(GeneReport &rep, const std::string &snpID)
{
    rep.warn("SNP %s Warning: Variance estimate=0 for observed test statistic, so the p-value "
             "cannot be calculated.\n",
             snpID.c_str());
}

// One tested variant on its way to its row: its result, its report, and its resampling.
struct VariantSlot {
    long k = 0;
    ComResult r;
    GeneReport rep;
    bool resample = false;
    EngineEntity entity;
};

// Variants are read in chunks and tested over the threads; with resampling a batch of them
// takes the first step of its schedule together, and the variants that go on wait for the
// later steps with those of the next batches (see ResampleQueue), which run when the
// waiting variants and the rows held behind them fill half the budget's batch share, or at
// the end. A batch ends at a fixed count of score entries, or sooner when a small budget's
// batch share is full.
constexpr size_t CHUNK_PER_THREAD = 64;
constexpr size_t BATCH_ENTRIES = size_t{4} << 20;
constexpr size_t BATCH_VARIANTS = 16384;

class VariantBatch {
public:
    VariantBatch(const RunConfig &cfg, RunData &data, ResampleRun &run, Progress &line)
        : cfg_(cfg), data_(data), run_(run), N_(data.pheno.NROW),
          chunk_(CHUNK_PER_THREAD * static_cast<size_t>(cfg.threads)), budget_(memory_budget(cfg.memory_mb)),
          columns_(chunk_ * static_cast<size_t>(N_)), queue_(run, cfg.threads, line, "variants")
    {
    }

    // Space for the coded column of variant k (the chunk must not be full).
    double *add(long k)
    {
        VariantSlot &slot = slots_.emplace_back();
        slot.k = k;
        return &columns_[pending_++ * static_cast<size_t>(N_)];
    }

    // Tests what is pending, takes the batch through the first step of its resampling, runs
    // the waiting steps when they hold too much (always with `all`), and writes the rows of
    // the variants done, in order, up to the first one that still waits.
    void finish(bool all = true)
    {
        test_chunk();
        start_batch();
        if (all || held_bytes() >= batch_share(budget_) / 2) queue_.drain();
        write_done();
        entries_ = 0;
    }

    // Forgets the variant added last.
    void drop_last()
    {
        slots_.pop_back();
        pending_--;
    }

    // Tests the variants of the chunk.
    void test_chunk()
    {
        if (pending_ == 0) return;
        const size_t first = slots_.size() - pending_;
        const int D = static_cast<int>(data_.pheno.NCOL);
        const size_t spa_size = spa_work_size(data_.pheno, data_.null);
        if (cfg_.spa) spa_work_.resize(static_cast<size_t>(cfg_.threads) * spa_size);
        parallel_for(cfg_.threads, static_cast<long>(pending_), [&](long c, int thread) {
            VariantSlot &slot = slots_[first + static_cast<size_t>(c)];
            double *column = &columns_[static_cast<size_t>(c) * static_cast<size_t>(N_)];
            const GenoData &geno = data_.geno;
            std::vector<double> SZ(static_cast<size_t>(D));
            code_common_variant(column, N_, geno.maf[slot.k], cfg_.MODEL);
            double *spa = cfg_.spa ? &spa_work_[static_cast<size_t>(thread) * spa_size] : nullptr;
            slot.r = test_common_variant(data_.pheno, data_.null, column, SZ.data(), spa);
            if (slot.r.pvalue == PVALUE_NOT_COMPUTED)
                warn_not_computed(slot.rep, geno.snpID[slot.k]);
            else if (cfg_.PERM_FLAG) {
                slot.resample = true;
                variant_entity(data_, run_, column, slot.r.Z, slot.entity);
            }
        });
        for (size_t c = first; c < slots_.size(); c++) entries_ += entity_entries(slots_[c].entity);
        pending_ = 0;
    }

private:
    void start_batch()
    {
        std::vector<EngineEntity *> entities;
        for (size_t c = batch_; c < slots_.size(); c++)
            if (slots_[c].resample) entities.push_back(&slots_[c].entity);
        if (!entities.empty()) queue_.start(entities);
        batch_ = slots_.size();
    }

    void write_done()
    {
        while (!slots_.empty()) {
            VariantSlot &slot = slots_.front();
            if (slot.resample && !entity_done(slot.entity)) break;
            const std::string &snpID = data_.geno.snpID[slot.k];
            if (slot.resample) slot.r.pvalue_perm = variant_entity_results(slot.entity, snpID, slot.rep);
            slot.rep.append(cfg_.output_com, com_row(snpID, slot.r, cfg_.PERM_FLAG, cfg_.effects),
                            "Error: Cannot create output file '%s'.\n");
            data_.summary.variant(snpID, slot.r, cfg_.PERM_FLAG);
            slot.rep.flush();
            slots_.pop_front();
            batch_--;
        }
    }

    // What the waiting variants keep, with the variants held behind them until they are written.
    double held_bytes() const
    {
        return queue_.waiting_bytes() + static_cast<double>(batch_) * static_cast<double>(sizeof(VariantSlot) + 256);
    }

public:
    // Whether the tested variants should go through the engine and out now.
    bool full() const
    {
        const double kept = static_cast<double>(entries_) * (sizeof(int) + sizeof(double));
        return !cfg_.PERM_FLAG || slots_.size() - batch_ >= BATCH_VARIANTS ||
               entries_ >= BATCH_ENTRIES || kept + held_bytes() >= batch_share(budget_);
    }
    bool chunk_full() const { return pending_ == chunk_; }

private:
    const RunConfig &cfg_;
    RunData &data_;
    ResampleRun &run_;
    long N_;
    size_t chunk_, pending_ = 0, entries_ = 0;
    size_t batch_ = 0;  // the first slot of the batch
    size_t budget_;
    std::vector<double> columns_, spa_work_;
    std::deque<VariantSlot> slots_;
    ResampleQueue queue_;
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
        rep.append(cfg.output_com, std::move(rows), "Error: Cannot create output file '%s'.\n");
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
    VariantBatch batch(cfg, data, resampling, progress);
    for (long k = 0; k < geno.NROW; k++) {
        progress.step(k);
        if (!in_chunk(cfg.chunk, geno.NROW, k)) continue;  // -chunk: another part's row
        if (!tested_singly(cfg, geno.maf[k], geno.naRate[k], geno.singular[k])) continue;
        if (batch.chunk_full()) {
            batch.test_chunk();
            if (batch.full()) batch.finish(false);
        }
        try {
            reader->read(k, batch.add(k));
        } catch (const kovra::Error &) {
            // The variants before the unreadable row keep their rows.
            batch.drop_last();
            batch.finish();
            throw;
        }
    }
    batch.finish();
}
