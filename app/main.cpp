#include "TApplication.h"
#include "UfrmAbout.h"
#include "UfrmMain.h"
#include "WorkFolder.h"

#include <cstdio>
#include <cstring>

namespace {

const char *const Usage =
    "Usage: quivan [FILE]\n"
    "   or: quivan --help | --version\n"
    "Opens a window to touch up an astronomical picture around its stars.\n"
    "  FILE        the picture opened at start: .bmp, .fit/.fits/.fts (FITS), .fz (compressed\n"
    "              FITS), .tif/.tiff, .png, .jpg/.jpeg\n"
    "  -h, --help  prints this text\n"
    "  --version   prints the version\n";

} // namespace

int main(int argc, char *argv[])
{
    // Answered before any window or display is needed: both work over a plain terminal, and
    // the manual page is made from them at build time.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("quivan " QUIVAN_VERSION "\n", stdout);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    TApplication Application(argc, argv);
    std::unique_ptr<TWorkFolder> WorkFolder;
    ReportErrors([&] { WorkFolder = std::make_unique<TWorkFolder>(); });
    if (!WorkFolder)
        return 1;
    // Created first, the main window is the one whose closing ends the program.
    TFormMain FormMain(WorkFolder->Path());
    TfrmAbout frmAbout;
    FormMain.frmAbout = &frmAbout;
    FormMain.StandAside(WorkFolder->Run());
    FormMain.show();
    ReportErrors([&] { FormMain.OpenFromCommandLine(Application.arguments()); });
    return Application.exec();
}
