// The desktop program's application object: the program-wide state that
// every part of the program reaches through the toolkit's application
// pointer (desktop::app()), the user settings ("config.ini"), the update
// settings ("ovUpdate.ini") and the language table ("languages.xml").
//
// Every stored value starts empty and changes only through its setter or a
// loader; a setter changes memory only, nothing is written before
// SaveSettings. The cached remote-signing password never reaches a file.
#pragma once

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <cstddef>
#include <memory>
#include <string>

#include "halvard.h"
#include "handover_channel.h"
#include "instance_lock.h"
#include "secret_text.h"

class frmMain;
struct UpdateSource;

// A text value with its getter and setter, named as the value is. The
// stored ones are rows of the settings table (settings_table.cpp).
#define OSTROVA_VALUE(Name)                                 \
public:                                                     \
    wxString Get##Name() const { return Name; }             \
    void Set##Name(const wxString& value) { Name = value; } \
                                                            \
private:                                                    \
    wxString Name;

class Ostrova : public wxApp {
public:
    Ostrova() = default;

    // Start-up: true when the main window is shown and the event loop runs;
    // false ends the process (exit status 255) without OnExit.
    bool OnInit() override;
    // After a normal end of the event loop: the library stopped, the lock
    // released.
    int OnExit() override;

    // Start-up's steps on the folders and the engine settings, each on its
    // own so that tests can take them one at a time.
    // HomeDir = the user's folder, LastDir = HomeDir.
    void ReadHomeDir();
    // EngineSettings cleared, then filled from the registry; the library's
    // result (0 when read).
    int ReadEngineSettings();
    // InstallDir = the engine settings' root; StartDir = the working folder.
    void ReadInstallDir();
    // RootDir = the engine settings' root again.
    void ReadRootDir();

    // "config.ini" and the twelve mirrors of the engine settings; nothing
    // changes when the file or the engine settings cannot be read.
    void LoadSettings();
    // 0 when "config.ini" was written and the library took the engine
    // settings, -1 otherwise (the old file is then still whole).
    int SaveSettings();
    // "ovUpdate.ini" of the installation.
    void LoadUpdateSettings();
    // The language table from path; false when it does not load.
    bool LoadLanguages(const wxString& path);
    // The text of id in the language table, "" when it has none.
    wxString GetText(const wxString& id) const;
    // The root database's version, asked of the library now.
    wxString GetRootDbVersion();

    // True when the update server's description names a program or root
    // database version other than the installed one.
    bool CheckForUpdates();
    // What the update worker works on, copied on the GUI thread.
    void CopyUpdateSource(UpdateSource* source) const;
    // On the worker: the path of the verified updater, or of the downloaded
    // root database that the library checked (that file's path also in
    // checkedRootDb); "" on any failure or when nothing different is offered.
    static wxString DownloadUpdate(const UpdateSource& source, std::string* checkedRootDb);

    frmMain* GetMainFrame() const { return MainFrame; }
    // The hand-over server goes (start-up's early ends, OnExit, the main
    // window's end); nothing when there is none.
    void DeleteServer() { Server.reset(); }
    int GetCadesFlag() const { return CadesFlag; }
    wxString GetHomeDir() const { return HomeDir; }
    wxString GetInstallDir() const { return InstallDir; }
    wxString GetRootDir() const { return RootDir; }
    wxString GetStartDir() const { return StartDir; }
    wxString GetProgramVersion() const { return ProgramVersion; }

    OSTROVA_VALUE(LastDir)
    OSTROVA_VALUE(Slot)
    OSTROVA_VALUE(Token)
    OSTROVA_VALUE(Serial)
    OSTROVA_VALUE(Cert)
    OSTROVA_VALUE(Module)
    OSTROVA_VALUE(SaveMode)
    OSTROVA_VALUE(SaveDir)
    OSTROVA_VALUE(ServerAS)
    OSTROVA_VALUE(ServerAS2)
    OSTROVA_VALUE(UserNameAS)
    OSTROVA_VALUE(UserDomainAS)
    OSTROVA_VALUE(TsaUrl)
    OSTROVA_VALUE(TsaUser)
    OSTROVA_VALUE(TsaPassword)
    OSTROVA_VALUE(TsaPolicy)
    OSTROVA_VALUE(ProxyName)
    OSTROVA_VALUE(ProxyPort)
    OSTROVA_VALUE(ProxyUser)
    OSTROVA_VALUE(ProxyPassword)
    OSTROVA_VALUE(Socks5Name)
    OSTROVA_VALUE(Socks5Port)
    OSTROVA_VALUE(Socks5User)
    OSTROVA_VALUE(Socks5Password)
    OSTROVA_VALUE(CachedPassword)
    OSTROVA_VALUE(CachedPasswordUser)

protected:
    // The main window; none in a later instance.
    frmMain* MainFrame = nullptr;
    // The hand-over server; first instance only.
    std::unique_ptr<IPCServer> Server;
    // Holds the per-user lock for the life of the process.
    std::unique_ptr<desktop::InstanceLock> InstanceChecker;
    // The application's copy of the engine settings.
    TOLM_SETTINGS EngineSettings{};
    // The configuration object of the last save or update-settings read.
    std::unique_ptr<wxFileConfig> Config;
    wxXmlDocument Languages;
    // The digest selector the signing and time-marking operations pass on.
    int CadesFlag = 1;
    wxString HomeDir, InstallDir, RootDir, StartDir;
    wxString UpdateUrl, ProgramVersion, RootDbVersion;
    // The update server's credentials ("ovUpdate.ini"); never logged.
    wxString UpdateUser, UpdatePassword;

private:
    // "<home>/.Ostrova" as bytes.
    std::string settingsFolder() const;
    // The engine settings read again; they stay as they were when the
    // read fails.
    bool rereadEngineSettings();
    void fillMirrors();
    void handProxyToLibrary() const;
};

#undef OSTROVA_VALUE

// The main window, set once by start-up; none in a later instance.
extern frmMain* theMainFrame;

namespace desktop {

// The one application object, through the toolkit's application pointer
// (the program's entry makes it; tests make their own).
inline Ostrova& app() { return *static_cast<Ostrova*>(wxApp::GetInstance()); }

}  // namespace desktop
