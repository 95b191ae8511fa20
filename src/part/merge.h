// Joins the outputs of the parts of a sharded run into the files one run writes.
#pragma once

#include <string>
#include <vector>

// Checks the parts (each folder's manifest: complete, the same command line and input
// files, parts 1..N in order, outputs as the part left them) and writes every output of
// the run into out_dir under its own name. With console_name, each part folder holds the
// part's console under that name and out_dir gets the console of the whole run (the clock
// lines of its first and last part). A fault stops the merge with a kovra::Error of the
// one-line message (with its newline) for standard error. Every check comes before the first
// write; only a failing read or write leaves out_dir with some files merged.
void merge_parts(const std::string &out_dir, const std::vector<std::string> &part_dirs, const std::string &console_name);
