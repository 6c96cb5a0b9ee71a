// Times ILog's Load of log files: for each file, the shortest of RUNS loads, each into a fresh
// log, printed as "SECONDS FILE". Built twice from this source: natively over the C++ library,
// and for Windows over Jotwick.dll through COM (the DLL registered), so that
// bench/bench_windows_load.sh can set the DLL under Wine beside the native library on the same
// files in the same run. Exits 1 when a load fails.
//
//   load_timer RUNS FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <initguid.h>

#include "Jotwick_h.h"

#include <shellapi.h>
#include <windows.h>
#else
#include "base/text.h"
#include "log/ilog.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

#ifdef _WIN32

// The program's arguments as the system gives them, in UTF-16.
std::vector<std::wstring> Arguments() {
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(list, list + (list != nullptr ? count : 0));
    LocalFree(list);
    return arguments;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// One load of `file` into a fresh object; the object is released after the clock stops.
double LoadOnce(const CLSID& classId, const std::wstring& file, bool& ok) {
    _ILog* log = nullptr;
    if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID__ILog,
                                reinterpret_cast<void**>(&log)))) {
        ok = false;
        return 0;
    }
    BSTR name = SysAllocStringLen(file.data(), static_cast<UINT>(file.size()));
    const Clock::time_point start = Clock::now();
    ok = ok && SUCCEEDED(log->Load(name));
    const double seconds = SecondsSince(start);
    SysFreeString(name);
    log->Release();
    return seconds;
}

#else

// One load of `file` into a fresh log; the log is freed after the clock stops.
double LoadOnce(const std::u16string& file, bool& ok) {
    jotwick::ILog log;
    const Clock::time_point start = Clock::now();
    try {
        log.Load(file);
    } catch (...) {
        ok = false;
    }
    return SecondsSince(start);
}

#endif

} // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    const std::vector<std::wstring> arguments = Arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: load_timer RUNS FILE...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(Narrow(arguments[1]).c_str()));
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    CLSID classId{};
    if (FAILED(CLSIDFromProgID(L"Jotwick.ILog", &classId))) {
        std::fprintf(stderr, "load_timer: Jotwick.ILog is not registered\n");
        return 1;
    }
    bool ok = true;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        double best = 1e30;
        for (int run = 0; run < runs; ++run)
            best = std::min(best, LoadOnce(classId, arguments[i], ok));
        std::printf("%.4f %s\n", best, Narrow(arguments[i]).c_str());
    }
    CoUninitialize();
#else
    if (argc < 3) {
        std::fprintf(stderr, "usage: load_timer RUNS FILE...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        const std::u16string file = jotwick::FromUtf8(argv[i]);
        double best = 1e30;
        for (int run = 0; run < runs; ++run)
            best = std::min(best, LoadOnce(file, ok));
        std::printf("%.4f %s\n", best, argv[i]);
    }
#endif
    if (!ok) std::fprintf(stderr, "load_timer: a load failed\n");
    return ok ? 0 : 1;
}
