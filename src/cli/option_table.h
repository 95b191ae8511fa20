// The command-line options: one table that the parser reads and the help text prints.
#pragma once

#include <span>
#include <string>

struct RunConfig;

enum class Arg { None, File, Real, Int };

struct OptionEntry {
    const char *name;     // "-pfile"
    Arg arg;              // kind of the word that follows, if any
    const char *group;    // heading in the help text
    const char *value;    // the argument as the help shows it ("FILE"), "" for none
    const char *fallback; // default as the help shows it
    const char *effect;   // one line of help
    // Stores the option's value (`arg`, null for none) and raises its given-by-the-user flag;
    // `opt` is the word as given, which a value check names when it stops the run.
    void (*set)(RunConfig &c, const std::string &opt, const char *arg);
};

// Every option the parser accepts, grouped in help order.
std::span<const OptionEntry> option_table();

// The table entry of `word`, or nullptr when it is not an option.
const OptionEntry *find_option(const char *word);

// The words that ask for the help text or the version instead of a run.
bool is_help_word(const char *word);
bool is_version_word(const char *word);
