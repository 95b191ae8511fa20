/*
 * Wraps each reader in its console lines: a heading before the load and "successful" after it,
 * which is not reached when the reader throws. The genotype load can also show progress. There the
 * pass adds to a shared byte counter on the caller's thread, while a helper thread samples the
 * counter and redraws the line.
 */
#include "input_files.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include "numeric/error.h"
#include "output/progress.h"

void load_phenotype(const std::string &path, PhenoData &out)
{
    std::printf("\nPHENOTYPE..........");
    read_phenotype(path, out);
    std::printf("successful\n");
    std::printf("Is the phenotype binary? %s\n", out.BINARY_Y ? "YES" : "NO");
}

namespace {

// Shows a loading pass's count of bytes on its line four times a second, from a thread of
// its own while the pass runs on the caller's, until it goes out of scope.
class ReadWatch {
public:
    ReadWatch(Progress &line, const ReadCounter &read)
        : thread_([&line, &read, this] {
              std::unique_lock lock(mutex_);
              // wait_for returns false on a timeout, which draws a step, and true once over_ is
              // set, which ends the thread without waiting out the 250 ms.
              while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return over_; }))
                  line.step(static_cast<long>(read.load(std::memory_order_relaxed)));
          })
    {
    }
    ~ReadWatch()
    {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the thread's
            // test of over_ and its sleep.
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        wake_.notify_one();
        // Joining here means that nobody else touches the progress line once the watch is gone.
        thread_.join();
    }
    ReadWatch(const ReadWatch &) = delete;
    ReadWatch &operator=(const ReadWatch &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool over_ = false;
    std::thread thread_;  // last: starts once the members it uses exist
};

} // namespace

static long file_size(const std::string &path)
{
    struct stat st;
    // Gives 0 for an empty path, a failed stat or anything but a regular file, and load_genotypes
    // then shows no progress.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : 0;
}

void load_genotypes(GenoSource &source, GenoData &out, const std::string &path, bool progress)
{
    std::printf("\nGENOTYPE..........");
    const long size = file_size(path);
    std::optional<Progress> line;
    if (size > 0) line.emplace("Genotype file", size, "", progress, Progress::Kind::file_bytes);
    if (line && line->shown()) {
        ReadCounter read{0};
        source.count_reads(&read);
        try {
            ReadWatch watch(*line, read);
            source.summarize(out);
        } catch (...) {
            // The counter lives in this block, so the source must let go of its address on the
            // error path as well.
            source.count_reads(nullptr);
            throw;  // the progress line ends incomplete as it goes
        }
        source.count_reads(nullptr);
    } else {
        source.summarize(out);
    }
    if (line) line->finish(true);
    std::printf("successful\n");
}

void load_mapping(const std::string &path, GeneMap &out)
{
    std::printf("\nGENE-SNP MAPFILE..........");
    read_mapping(path, out);
    std::printf("successful\n");
}

void open_weight_file(const std::string &path, WeightIndex &index) { index_weight_file(path, index); }

int read_gene_weights(WeightIndex &index, const std::string &geneID, const std::vector<std::string> &gene_snpID,
                      DMat &wt, long &missing)
{
    int n_weight = 0;
    gene_weights(index, geneID, gene_snpID, wt, missing, n_weight);
    return n_weight;
}
