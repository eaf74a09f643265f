/*
 * Parses arbitrary bytes as a profile and tests that edits stay local. A sample of the existing
 * entries is copied out first; each write is then compared against that sample, which is updated
 * along the way so the next write is judged against the current state. The first broken rule ends
 * the run and its message is returned.
 */
#include "support/ProfileInputCheck.h"

#include "common/IntegerText.h"
#include "platform/profile/ProfileText.h"

#include <cctype>
#include <utility>
#include <vector>

namespace {
struct Entry
{
    std::string section, key, value;
};

// Compares without regard to case. The casts matter because tolower is undefined for negative char
// values, which arbitrary bytes can produce.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Up to a few keys of a few sections, with their values copied out.
std::vector<Entry> Sample(const ProfileText &profile, std::string &problem)
{
    std::vector<Entry> entries;
    const auto sections = profile.SectionNames();
    // The limits keep the sample at 36 entries at most, so large inputs stay quick to check.
    for (std::size_t s = 0; s < sections.size() && s < 6; ++s) {
        const auto keys = profile.KeyNames(sections[s]);
        for (std::size_t k = 0; k < keys.size() && k < 6; ++k) {
            const auto value = profile.Find(sections[s], keys[k]);
            if (!value) {
                // A name the profile lists itself must also be found by lookup.
                problem = "listed key not found: [" + std::string(sections[s]) + "] " + std::string(keys[k]);
                return entries;
            }
            // Owned strings, so the sample does not depend on the profile's text while that is
            // being edited.
            entries.push_back({std::string(sections[s]), std::string(keys[k]), std::string(*value)});
        }
    }
    return entries;
}

// Writes one key and checks every sampled key; the sample then holds the new value.
std::string CheckSet(ProfileText &profile, std::vector<Entry> &before, const char *section, const char *key,
                     const char *value)
{
    profile.Set(section, key, value);
    const auto got = profile.Find(section, key);
    if (!got || *got != value)
        return std::string("written value does not read back: [") + section + "] " + key;
    for (Entry &e : before) {
        // If the input holds "[FRMMAIN] appwidth=5", writing frmMain/AppWidth as 123 changes this
        // entry on purpose, so the sample takes 123 instead of reporting a side effect.
        if (SameName(e.section, section) && SameName(e.key, key)) {
            e.value = value; // the key just written, perhaps spelt otherwise
            continue;
        }
        const auto now = profile.Find(e.section, e.key);
        if (!now || *now != e.value)
            return "writing [" + std::string(section) + "] " + key + " changed [" + e.section + "] " + e.key;
    }
    const std::string once = profile.Text();
    // Repeating a write must leave the text identical, byte for byte.
    profile.Set(section, key, value);
    if (profile.Text() != once)
        return std::string("writing the same value twice changed the text: ") + key;
    return {};
}
} // namespace

std::string CheckProfileInput(std::string_view bytes)
{
    ProfileText profile{std::string(bytes)};
    static const std::pair<const char *, const char *> known[] = {
        {"frmMain", "AppWidth"},     {"frmMain", "AppHeight"},    {"frmMain", "AppPositionX"},
        {"frmMain", "AppPositionY"}, {"frmMain", "Maximized"},    {"frmMain", "AlwaysOnTop"},
        {"Logging", "LogToFile"},    {"Logging", "MaxUiLogLines"}};
    // The numbers are discarded; the point is that lookup and conversion get through whatever the
    // input holds.
    for (const auto &[section, key] : known)
        if (const auto value = profile.Find(section, key))
            (void)StrToIntDef(*value, 0);

    std::string problem;
    std::vector<Entry> before = Sample(profile, problem);
    if (!problem.empty())
        return problem;
    problem = CheckSet(profile, before, "frmMain", "AppWidth", "123");
    if (!problem.empty())
        return problem;
    problem = CheckSet(profile, before, "Zq7Fresh", "NewKey", "-1");
    if (!problem.empty())
        return problem;

    // Run after the comparisons, since deleting sampled entries would make them fail.
    profile.DeleteKey("frmMain", "AppWidth");
    profile.DeleteSection("Logging");
    (void)profile.SectionNames();
    return {};
}
