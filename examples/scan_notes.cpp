// A host that keeps notes about a scan in a log, through the UTF-8 face of ILog.
// It uses the installed headers only, as a host does.
#include <jotwick/log/log.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <vector>

int main() {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "scan-notes.xml";
    try {
        jotwick::Log notes;
        notes.set("scan/front", "first page, 300 dpi");
        notes.set("scan/operator", "Zoë");
        const std::vector<std::byte> thumbnail = {std::byte{0x89}, std::byte{'P'}, std::byte{'N'},
                                                  std::byte{'G'}};
        notes.put_bytes("scan/thumbnail", thumbnail);
        notes.save(file);

        jotwick::Log loaded;
        loaded.load(file);
        for (const auto& name : loaded.text_tags())
            std::printf("text tag: %s\n", name.c_str());
        std::printf("operator: %s\n", loaded.get("scan/operator").value_or("(none)").c_str());
        std::printf("back: %s\n", loaded.get("scan/back").value_or("(none)").c_str());
        std::printf("thumbnail: %zu bytes\n", loaded.get_bytes("scan/thumbnail").size());

        (void)loaded.get_bytes("scan/missing"); // raises: there is no such value
    } catch (const jotwick::Error& error) {
        // what() is the description in UTF-8.
        std::printf("error %d: %s\n", static_cast<int>(error.Number()), error.what());
    }
    std::filesystem::remove(file);
    return 0;
}
