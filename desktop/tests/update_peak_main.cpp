// ostrova_update_peak: the worker's download of an offered updater, for the
// benchmark's peak memory of large and endless update downloads
// (bench/hostile_peaks.sh). It writes the description into the folder the
// update server double serves (newer program at UPDATER_URL), fetches it at
// DESCRIPTION_URL and runs Ostrova::DownloadUpdate with HOME as the user
// folder, without a started library (so no root database is offered).
// Prints the updater kept ("none" when refused) and its size.
//
//   ostrova_update_peak SERVED_DIR DESCRIPTION_URL UPDATER_URL HOME
#include <sys/stat.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "ostrova.h"
#include "update_check.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s SERVED_DIR DESCRIPTION_URL UPDATER_URL HOME\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 2;
    {
        std::ofstream description(std::string(argv[1]) + "/update.xml", std::ios::trunc);
        description << "<update><Main>2.1</Main><Url>" << argv[3]
                    << "</Url><DBVersion></DBVersion><DBUrl></DBUrl></update>";
        if (!description) return 2;
    }
    UpdateSource source;
    source.url = argv[2];
    source.programVersion = "2.0";
    source.homeDir = argv[4];
    source.tempDir = std::string(argv[4]) + "/tmp";
    std::string rootDb;
    const auto start = std::chrono::steady_clock::now();
    const wxString updater = Ostrova::DownloadUpdate(source, &rootDb);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    struct stat info;
    const long long size = !updater.empty() && stat(updater.utf8_str(), &info) == 0 ? info.st_size : 0;
    printf("updater %s bytes %lld seconds %.1f\n", updater.empty() ? "none" : "kept", size, took.count());
    return 0;
}
