/*
 * Finds, for each phenotype subject, the column of the sample with the same name, using hash maps
 * whose keys are views into the caller's strings. Duplicates on either side and absent subjects
 * are errors. Subjects B, A against samples A, B, C give columns 1, 0 and one sample left out.
 */
#include "subject_match.h"

#include <string_view>
#include <unordered_map>

std::vector<int> match_subjects(const std::vector<std::string> &ids, const std::vector<std::string> &samples,
                                const std::string &source, long *left_out)
{
    std::unordered_map<std::string_view, int> sample_column;
    sample_column.reserve(samples.size());
    for (size_t j = 0; j < samples.size(); j++)
        if (!sample_column.try_emplace(samples[j], static_cast<int>(j)).second)
            kill_KOVRAf("fail\nError: sample '%s' appears twice in %s.\n", samples[j].c_str(), source.c_str());

    std::unordered_map<std::string_view, long> line_of;
    line_of.reserve(ids.size());
    std::vector<int> column(ids.size(), -1);
    long absent = 0;
    const std::string *first_absent = nullptr;
    for (size_t i = 0; i < ids.size(); i++) {
        auto [at, fresh] = line_of.try_emplace(ids[i], static_cast<long>(i) + 1);
        if (!fresh)
            kill_KOVRAf("fail\nError: subject '%s' appears twice in the phenotype file (lines %ld and %zu).\n",
                        ids[i].c_str(), at->second, i + 1);
        auto c = sample_column.find(ids[i]);
        if (c == sample_column.end()) {
            // The loop goes on after the first absent subject so that the message can give the
            // total.
            if (!first_absent) first_absent = &ids[i];
            absent++;
            continue;
        }
        column[i] = c->second;
    }
    // Past this point the subjects are distinct and all found, so there are at least as many
    // samples and the unsigned subtraction below cannot wrap.
    if (absent > 0)
        kill_KOVRAf("fail\nError: subject '%s' of the phenotype file is not in %s (%ld of %zu subjects are absent).\n",
                    first_absent->c_str(), source.c_str(), absent, ids.size());
    *left_out = static_cast<long>(samples.size() - ids.size());
    return column;
}
