#include "Machine.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t Unlimited = std::numeric_limits<std::int64_t>::max();

std::optional<std::string> FirstLine(const std::string &Path)
{
    std::ifstream File(Path);
    std::string Line;
    if (!File || !std::getline(File, Line))
        return std::nullopt;
    return Line;
}

// A number of a control group's file; "max" and the huge number a first-version group writes
// for no limit are none.
std::optional<std::int64_t> NumberIn(const std::string &Text)
{
    std::istringstream Stream(Text);
    std::int64_t Number = 0;
    if (!(Stream >> Number) || Number < 0 || Number >= Unlimited / 2)
        return std::nullopt;
    return Number;
}

// The value of Key in a file of "key value" lines (memory.stat).
std::int64_t StatOf(const std::string &Path, const std::string &Key)
{
    std::ifstream File(Path);
    std::string Name;
    std::int64_t Value = 0;
    while (File >> Name >> Value)
        if (Name == Key)
            return Value;
    return 0;
}

struct TGroups
{
    std::string Unified;                 // the path of the second version's one hierarchy
    std::string Memory, Cpu;             // the paths in the first version's controllers
};

TGroups OwnGroups()
{
    TGroups Groups;
    std::ifstream File("/proc/self/cgroup");
    std::string Line;
    while (std::getline(File, Line)) {
        const std::size_t First = Line.find(':'), Second = First == std::string::npos ? First : Line.find(':', First + 1);
        if (Second == std::string::npos)
            continue;
        const std::string Controllers = Line.substr(First + 1, Second - First - 1), Path = Line.substr(Second + 1);
        if (First == 1 && Line[0] == '0' && Controllers.empty())
            Groups.Unified = Path;
        std::istringstream Names(Controllers);
        for (std::string Name; std::getline(Names, Name, ',');) {
            if (Name == "memory")
                Groups.Memory = Path;
            if (Name == "cpu")
                Groups.Cpu = Path;
        }
    }
    return Groups;
}

// The folder of a group and of every group above it, up to the hierarchy's root under Mount;
// a group the process cannot see (a container's own root) is not among them.
std::vector<std::string> FoldersUp(const std::string &Mount, std::string Path)
{
    std::vector<std::string> Folders;
    for (;;) {
        Folders.push_back(Mount + Path);
        if (Path.empty() || Path == "/")
            return Folders;
        Path.erase(Path.find_last_of('/'));
    }
}

// The least of Limit less Used over the groups, each read by Read; Unlimited when none limits.
template <typename Read>
std::int64_t LeastHeadroom(const std::vector<std::string> &Folders, const Read &Headroom)
{
    std::int64_t Least = Unlimited;
    for (const std::string &Folder : Folders)
        Least = std::min(Least, Headroom(Folder));
    return Least;
}

std::int64_t GroupHeadroom()
{
    const TGroups Groups = OwnGroups();
    // Pages of files read are counted as the group's, yet dropped before the limit is hit.
    const auto Left = [](std::optional<std::int64_t> Limit, std::int64_t Used, std::int64_t Droppable) {
        return Limit ? std::max<std::int64_t>(0, *Limit - std::max<std::int64_t>(0, Used - Droppable)) : Unlimited;
    };
    std::int64_t Least = Unlimited;
    if (!Groups.Unified.empty())
        Least = LeastHeadroom(FoldersUp("/sys/fs/cgroup", Groups.Unified), [&](const std::string &Folder) {
            const std::optional<std::string> Max = FirstLine(Folder + "/memory.max");
            if (!Max)
                return Unlimited;
            const std::int64_t Used = NumberIn(FirstLine(Folder + "/memory.current").value_or("0")).value_or(0);
            return Left(NumberIn(*Max), Used, StatOf(Folder + "/memory.stat", "inactive_file"));
        });
    if (!Groups.Memory.empty())
        Least = std::min(Least, LeastHeadroom(FoldersUp("/sys/fs/cgroup/memory", Groups.Memory), [&](const std::string &Folder) {
            const std::optional<std::string> Max = FirstLine(Folder + "/memory.limit_in_bytes");
            if (!Max)
                return Unlimited;
            const std::int64_t Used = NumberIn(FirstLine(Folder + "/memory.usage_in_bytes").value_or("0")).value_or(0);
            return Left(NumberIn(*Max), Used, StatOf(Folder + "/memory.stat", "total_inactive_file"));
        }));
    return Least;
}

std::int64_t SystemAvailable()
{
    std::ifstream File("/proc/meminfo");
    std::string Name;
    std::int64_t Kilobytes = 0;
    std::string Unit;
    while (File >> Name >> Kilobytes) {
        std::getline(File, Unit);
        if (Name == "MemAvailable:")
            return Kilobytes * 1024;
    }
    return 0;
}

// Whole cores of a quota: 150 ms a 100 ms period is one core and a half, which two keep busy.
std::int64_t QuotaCores(std::optional<std::int64_t> Quota, std::optional<std::int64_t> Period)
{
    if (!Quota || !Period || *Period <= 0)
        return Unlimited;
    return std::max<std::int64_t>(1, (*Quota + *Period - 1) / *Period);
}

std::int64_t GroupCores()
{
    const TGroups Groups = OwnGroups();
    std::int64_t Least = Unlimited;
    if (!Groups.Unified.empty())
        Least = LeastHeadroom(FoldersUp("/sys/fs/cgroup", Groups.Unified), [](const std::string &Folder) {
            std::istringstream Max(FirstLine(Folder + "/cpu.max").value_or(""));
            std::string Quota, Period;
            Max >> Quota >> Period;
            return QuotaCores(NumberIn(Quota), NumberIn(Period));
        });
    if (!Groups.Cpu.empty())
        Least = std::min(Least, LeastHeadroom(FoldersUp("/sys/fs/cgroup/cpu", Groups.Cpu), [](const std::string &Folder) {
            return QuotaCores(NumberIn(FirstLine(Folder + "/cpu.cfs_quota_us").value_or("")),
                              NumberIn(FirstLine(Folder + "/cpu.cfs_period_us").value_or("")));
        }));
    return Least;
}

unsigned AffinityCores()
{
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) != 0)
        return 1;
    return unsigned(std::max(1, CPU_COUNT(&Set)));
}

} // namespace

unsigned UsableCores()
{
    return unsigned(std::clamp<std::int64_t>(GroupCores(), 1, AffinityCores()));
}

std::int64_t UsableMemory()
{
    const std::int64_t System = SystemAvailable(), Group = GroupHeadroom();
    if (System == 0)
        return Group == Unlimited ? 0 : Group;
    return std::min(System, Group);
}
