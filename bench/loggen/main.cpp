/*
 * Generates synthetic logs for benchmarks, either writing a whole file in one call or appending
 * generated lines to a file at a fixed rate. main copies the arguments, ParseArguments fills
 * TOptions and checks which options may go together, and then exactly one of RunSize or RunAppend
 * runs. RunSize hands the whole job to TZNLogGenerator or, with --repl, to TZNReplLogGenerator,
 * and turns a runtime_error into exit status 1. RunAppend writes line by line through TAppendFile,
 * with no buffering of its own, on a schedule counted from its start time. SIGINT and SIGTERM only
 * set gStopRequested, which SleepUntil and the append loop poll, so a run ends between lines.
 */
#include "ZNLogGenerator.h"
#include "ZNReplLogGenerator.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Returned for every argument problem, by way of UsageError; it differs from ExitCannotWrite so a
// script can tell a bad call from a failed write.
constexpr int ExitUsage = 2;
// Returned when the output cannot be opened or written, and when a size-mode generator throws
// runtime_error.
constexpr int ExitCannotWrite = 1;

const char *const Usage =
    "usage: zoverozidod-loggen [--seed N] [--regular] --size BYTES OUT\n"
    "       zoverozidod-loggen [--seed N] [--regular] --append --rate LINES_PER_SEC\n"
    "                          [--duration SECONDS] [--lines N] [--split] OUT\n"
    "       zoverozidod-loggen --repl [--seed N] [--regular] [--direction transfer|reception|both]\n"
    "                          [--broken-iteration-at N] --size BYTES OUT\n"
    "  --size      write a new log of at least BYTES bytes (suffixes K, M, G: powers of 1024)\n"
    "  --append    append records to OUT at the given rate, until the duration or the line\n"
    "              count is reached, or until interrupted\n"
    "  --split     write each appended line in two parts with a short pause between\n"
    "  --regular   leave out the malformed lines real logs contain\n"
    "  --seed      the same seed gives the same records (default 1)\n"
    "  --repl      write a replication log instead: exchange sessions and one end event\n"
    "  --direction the sessions' kind; by default the one OUT's name marks\n"
    "              (_Передача_данных_на_ or _Приём_данных_от_), otherwise both\n"
    "  --broken-iteration-at  make event N (from 1) an iteration line without \". \",\n"
    "              which stops every reader of the log there\n";

// Written only by RequestStop from a signal handler; it is atomic so the append loop and
// SleepUntil, which poll it, see the store.
std::atomic<bool> gStopRequested{false};

// Installed for SIGINT and SIGTERM in RunAppend only; it just raises the flag, and the loop checks
// it before each line, so a signal does not end the run in the middle of a line.
extern "C" void RequestStop(int) { gStopRequested.store(true); }

// Optional fields stay empty when their option is not given; ParseArguments later relies on
// has_value to check which combinations are allowed.
struct TOptions
{
    std::uint64_t Seed = 1;
    bool Regular = false;
    // Set only by --size; its presence chooses size mode, so it must be present exactly when
    // Append is false.
    std::optional<std::uint64_t> Size;
    bool Append = false;
    std::optional<double> Rate;
    std::optional<double> Duration;
    std::optional<std::uint64_t> Lines;
    bool Split = false;
    bool Repl = false;
    // Empty means RunSize takes the direction from the output file's name through DirectionOf.
    std::optional<TZNReplLogGenerator::TDirection> Direction;
    // 0 means no broken iteration; an explicit 0 is rejected, so 0 always means the option was not
    // given.
    std::uint64_t BrokenIterationAt = 0;
    std::string Out;
};

// Prints the problem and then the whole usage text to stderr, and returns ExitUsage so a caller
// can return the result straight as the exit status.
int UsageError(const std::string &AProblem)
{
    std::fprintf(stderr, "zoverozidod-loggen: %s\n%s", AProblem.c_str(), Usage);
    return ExitUsage;
}

std::optional<std::uint64_t> ParseUInt(std::string_view AText)
{
    std::uint64_t value = 0;
    // from_chars rejects a sign and anything that is not a digit, and reports overflow as an
    // error; trailing text leaves end short of the text's end. For example "12x" fails, and so
    // does "18446744073709551616".
    const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), value);
    if (error != std::errc() || end != AText.data() + AText.size() || AText.empty())
        return std::nullopt;
    return value;
}

// "20M", "1G", "512K" or a plain byte count.
std::optional<std::uint64_t> ParseSize(std::string_view AText)
{
    // Stays 1 when the last character is no known suffix, so "4096" is a plain byte count.
    std::uint64_t factor = 1;
    if (!AText.empty()) {
        switch (AText.back()) {
        case 'K': case 'k': factor = 1ull << 10; break;
        case 'M': case 'm': factor = 1ull << 20; break;
        case 'G': case 'g': factor = 1ull << 30; break;
        default: break;
        }
        // The suffix is stripped only when it is recognised; "5X" keeps its X and fails in
        // ParseUInt, and "K" alone leaves an empty text, which fails as well.
        if (factor != 1)
            AText.remove_suffix(1);
    }
    const std::optional<std::uint64_t> count = ParseUInt(AText);
    // The product must fit in 64 bits. With G (2^30), any count above 17179869183 is rejected
    // rather than wrapped.
    if (!count || *count > UINT64_MAX / factor)
        return std::nullopt;
    return *count * factor;
}

std::optional<double> ParsePositive(std::string_view AText)
{
    double value = 0;
    const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), value);
    // !(value > 0) also rejects NaN, and the 1e9 bound rejects infinity, so only finite positive
    // values up to 1e9 pass.
    if (error != std::errc() || end != AText.data() + AText.size() || AText.empty() || !(value > 0)
        || value > 1e9)
        return std::nullopt;
    return value;
}

// Returns an exit status when the arguments do not make a run.
std::optional<int> ParseArguments(const std::vector<std::string> &AArguments, TOptions &AOptions)
{
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < AArguments.size(); ++i) {
        std::string argument = AArguments[i];
        // Help prints the usage to stdout and ends with status 0 at once, before any later
        // argument is checked.
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        // Anything not starting with "--", such as "-x" or "-", is taken as the output path. "--"
        // makes the next argument a path even if that argument starts with "--".
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0 || argument == "--") {
            if (argument == "--" && i + 1 < AArguments.size())
                argument = AArguments[++i];
            positional.push_back(argument);
            continue;
        }
        std::optional<std::string> inlineValue;
        // "--name=value" is split here; a value that is present but empty, as in "--seed=", then
        // fails its parser.
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            inlineValue = argument.substr(equals + 1);
            argument.resize(equals);
        }
        // Uses the inline value first; otherwise it takes the next argument and advances i, so
        // "--seed 5" does not read 5 again as a positional.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < AArguments.size())
                return AArguments[++i];
            return std::nullopt;
        };
        // A flag given an inline value, such as "--regular=1", is a usage error; the status comes
        // back through problem.
        auto flag = [&](bool &AFlag) -> std::optional<int> {
            if (inlineValue)
                return UsageError(argument + " takes no value");
            AFlag = true;
            return std::nullopt;
        };
        // Only flags set this; options that take values return their errors directly.
        std::optional<int> problem;
        if (argument == "--regular") {
            problem = flag(AOptions.Regular);
        } else if (argument == "--append") {
            problem = flag(AOptions.Append);
        } else if (argument == "--split") {
            problem = flag(AOptions.Split);
        } else if (argument == "--repl") {
            problem = flag(AOptions.Repl);
        } else if (argument == "--direction") {
            const std::optional<std::string> text = value();
            if (!text)
                return UsageError(argument + " needs a value");
            if (*text == "transfer")
                AOptions.Direction = TZNReplLogGenerator::TDirection::Transfer;
            else if (*text == "reception")
                AOptions.Direction = TZNReplLogGenerator::TDirection::Reception;
            else if (*text == "both")
                AOptions.Direction = TZNReplLogGenerator::TDirection::Both;
            else
                return UsageError("bad value '" + *text + "' for " + argument);
        } else if (argument == "--broken-iteration-at") {
            const std::optional<std::string> text = value();
            if (!text)
                return UsageError(argument + " needs a value");
            const std::optional<std::uint64_t> number = ParseUInt(*text);
            if (!number || *number == 0)
                return UsageError("bad value '" + *text + "' for " + argument);
            AOptions.BrokenIterationAt = *number;
        } else if (argument == "--seed" || argument == "--size" || argument == "--lines") {
            const std::optional<std::string> text = value();
            if (!text)
                return UsageError(argument + " needs a value");
            const std::optional<std::uint64_t> number = argument == "--size" ? ParseSize(*text) : ParseUInt(*text);
            if (!number || (argument == "--lines" && *number == 0))
                return UsageError("bad value '" + *text + "' for " + argument);
            if (argument == "--seed")
                AOptions.Seed = *number;
            else if (argument == "--size")
                AOptions.Size = *number;
            else
                AOptions.Lines = *number;
        } else if (argument == "--rate" || argument == "--duration") {
            const std::optional<std::string> text = value();
            if (!text)
                return UsageError(argument + " needs a value");
            const std::optional<double> number = ParsePositive(*text);
            if (!number)
                return UsageError("bad value '" + *text + "' for " + argument);
            (argument == "--rate" ? AOptions.Rate : AOptions.Duration) = *number;
        } else {
            return UsageError("unknown option " + argument);
        }
        if (problem)
            return problem;
    }
    // Exactly one output path is needed.
    if (positional.size() != 1)
        return UsageError(positional.empty() ? "no output file given" : "more than one output file given");
    AOptions.Out = positional.front();
    // The order of these checks decides which message a bad combination gets: "--repl --append"
    // reports the replication rule first.
    if (AOptions.Repl && AOptions.Append)
        return UsageError("a replication log is written whole: --repl goes with --size only");
    if (!AOptions.Repl && (AOptions.Direction || AOptions.BrokenIterationAt != 0))
        return UsageError("--direction and --broken-iteration-at go with --repl");
    // Size mode and append mode exclude each other, and one is required. Giving both, or neither,
    // fails here.
    if (AOptions.Append == AOptions.Size.has_value())
        return UsageError("give either --size or --append");
    if (AOptions.Append && !AOptions.Rate)
        return UsageError("--append needs --rate");
    // Size mode rejects the append-only options even when their values parsed.
    if (!AOptions.Append && (AOptions.Rate || AOptions.Duration || AOptions.Lines || AOptions.Split))
        return UsageError("--rate, --duration, --lines and --split go with --append");
    // Empty means the run goes ahead with AOptions filled in.
    return std::nullopt;
}

// Appends without any buffering of ours, so that a reader sees exactly the
// writes we make.
class TAppendFile
{
public:
    // Closes only a handle that Open obtained; -1 marks no handle.
    ~TAppendFile()
    {
        if (FHandle >= 0)
            Close(FHandle);
    }

    bool Open(const std::string &APath)
    {
#ifdef _WIN32
        FHandle = _open(APath.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        // With O_APPEND each write lands at the current end of the file even if another process
        // appends too; a missing file is created, and an existing file keeps its content.
        FHandle = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
#endif
        return FHandle >= 0;
    }

    bool Write(const char *AData, std::size_t ASize)
    {
        // write may accept fewer bytes than asked, so the loop advances past what was taken until
        // nothing is left.
        while (ASize > 0) {
#ifdef _WIN32
            // _write takes an unsigned count and returns an int, so each call is capped at 2^30
            // bytes.
            const int chunk = ASize > 0x40000000u ? 0x40000000 : static_cast<int>(ASize);
            const int done = _write(FHandle, AData, static_cast<unsigned>(chunk));
#else
            const ssize_t done = ::write(FHandle, AData, ASize);
#endif
            if (done < 0) {
                // A signal from the handlers RunAppend installs can interrupt write with EINTR;
                // retrying keeps the line whole instead of failing the run.
                if (errno == EINTR)
                    continue;
                // Any other error returns false with errno left as write set it, for CannotWrite
                // to report.
                return false;
            }
            AData += done;
            ASize -= static_cast<std::size_t>(done);
        }
        return true;
    }

private:
    int FHandle = -1;

    static void Close(int AHandle)
    {
#ifdef _WIN32
        _close(AHandle);
#else
        ::close(AHandle);
#endif
    }
};

using TClock = std::chrono::steady_clock;

// Sleeps until ADeadline or a stop request, whichever comes first.
void SleepUntil(TClock::time_point ADeadline)
{
    // Sleeping in slices of at most 50 ms bounds how long a stop request waits to be noticed.
    constexpr auto Slice = std::chrono::milliseconds(50);
    while (!gStopRequested.load()) {
        const TClock::time_point now = TClock::now();
        if (now >= ADeadline)
            return;
        // The last slice is cut to the time left, so the sleep ends at the deadline: 120 ms left
        // gives sleeps of 50, 50 and 20 ms.
        std::this_thread::sleep_for(std::min<TClock::duration>(ADeadline - now, Slice));
    }
}

int CannotWrite(const std::string &APath)
{
    // errno is copied first, because the formatting and printing below may change it.
    const int error = errno;
    std::fprintf(stderr, "zoverozidod-loggen: cannot write '%s': %s\n", APath.c_str(),
                 std::generic_category().message(error).c_str());
    return ExitCannotWrite;
}

int RunAppend(const TOptions &AOptions)
{
    TAppendFile file;
    if (!file.Open(AOptions.Out))
        return CannotWrite(AOptions.Out);
    // Handlers are installed only in append mode; a stopped run still returns 0.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    TZNLogGenerator generator(AOptions.Seed, !AOptions.Regular);
    // A separate generator draws the cut points and pauses, seeded from Seed mixed with a fixed
    // constant; the line generator never sees it, so the lines are the same with or without
    // --split.
    std::mt19937_64 splitRandom(AOptions.Seed ^ 0x5DEECE66Dull);
    const TClock::time_point start = TClock::now();
    // Seconds per line; a rate of 4 gives 0.25 s.
    const auto period = std::chrono::duration<double>(1.0 / *AOptions.Rate);
    // Without --duration the end is the clock's maximum, so only --lines or a signal ends the
    // loop.
    const TClock::time_point end =
        AOptions.Duration
            ? start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(*AOptions.Duration))
            : TClock::time_point::max();
    std::string line;
    for (std::uint64_t count = 0; !AOptions.Lines || count < *AOptions.Lines; ++count) {
        // Lines keep to a fixed schedule, so a slow write does not lower the rate.
        const TClock::time_point due = start + std::chrono::duration_cast<TClock::duration>(period * double(count));
        // Sleeping to the earlier of the two times ends a duration on time even when the next line
        // is far off.
        SleepUntil(std::min(due, end));
        // Checked after the sleep, so a stop or an expired duration ends the run before a line is
        // generated or written.
        if (gStopRequested.load() || TClock::now() >= end)
            break;
        line.clear();
        generator.AppendLine(line);
        if (AOptions.Split) {
            // A writer caught in the middle of a line; the cut may fall inside the CR LF.
            const std::size_t cut = 1 + static_cast<std::size_t>(splitRandom() % (line.size() - 1));
            if (!file.Write(line.data(), cut))
                return CannotWrite(AOptions.Out);
            // Pauses 10 to 50 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + splitRandom() % 41));
            if (!file.Write(line.data() + cut, line.size() - cut))
                return CannotWrite(AOptions.Out);
        } else if (!file.Write(line.data(), line.size())) {
            return CannotWrite(AOptions.Out);
        }
    }
    return 0;
}

// The session kind a replication log's name marks; the names are UTF-8.
TZNReplLogGenerator::TDirection DirectionOf(const std::string &APath)
{
    const bool transfer = APath.find("_Передача_данных_на_") != std::string::npos;
    const bool reception = APath.find("_Приём_данных_от_") != std::string::npos;
    // A name that marks both kinds, or neither, gives Both; a name with only the transfer mark
    // gives Transfer.
    if (transfer == reception)
        return TZNReplLogGenerator::TDirection::Both;
    return transfer ? TZNReplLogGenerator::TDirection::Transfer : TZNReplLogGenerator::TDirection::Reception;
}

int RunSize(const TOptions &AOptions)
{
    // The generators report failures as runtime_error, and this block turns them into exit status
    // 1; other exception types pass on.
    try {
        if (AOptions.Repl) {
            TZNReplLogGenerator::TOptions options;
            options.Seed = AOptions.Seed;
            // An explicit --direction wins over the file name.
            options.Direction = AOptions.Direction.value_or(DirectionOf(AOptions.Out));
            options.IrregularLines = !AOptions.Regular;
            options.BrokenIterationAt = AOptions.BrokenIterationAt;
            TZNReplLogGenerator(options).WriteFile(AOptions.Out, *AOptions.Size);
            return 0;
        }
        TZNLogGenerator generator(AOptions.Seed, !AOptions.Regular);
        generator.WriteFile(AOptions.Out, *AOptions.Size);
    } catch (const std::runtime_error &error) {
        std::fprintf(stderr, "zoverozidod-loggen: %s\n", error.what());
        return ExitCannotWrite;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::vector<std::string> arguments(argv, argv + argc);
    TOptions options;
    // A status means stop now: 0 after help, or ExitUsage.
    if (const std::optional<int> status = ParseArguments(arguments, options))
        return *status;
    // After validation exactly one of Append or Size is set, so RunSize can dereference Size.
    return options.Append ? RunAppend(options) : RunSize(options);
}
