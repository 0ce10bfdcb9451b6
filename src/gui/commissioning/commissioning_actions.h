// The window's commissioning commands: save the shown page as a settings
// profile, load a profile into its page, and the "写入后校验" option that
// reads every write back (remembered in the settings file). The actions sit
// in the banner's menu; the logic is the core's (commissioning/profile.h,
// app/write_flow.h).
#ifndef BRANTEL_GUI_COMMISSIONING_COMMISSIONING_ACTIONS_H_
#define BRANTEL_GUI_COMMISSIONING_COMMISSIONING_ACTIONS_H_

#include <QList>
#include <QObject>
#include <QString>
#include <filesystem>

#include "i18n/tr.h"

class QAction;

namespace brantel {

class WindowHost;

inline constexpr const char* kSaveProfileCommand = N_("保存参数方案…");
inline constexpr const char* kLoadProfileCommand = N_("载入参数方案…");
inline constexpr const char* kVerifyCommand = N_("写入后校验");

class CommissioningActions : public QObject {
  Q_OBJECT

 public:
  // `settings_file` keeps the verify option (key verify_after_write).
  CommissioningActions(WindowHost& window, std::filesystem::path settings_file);

  QAction* save_profile() const { return save_; }
  QAction* load_profile() const { return load_; }
  QAction* verify() const { return verify_; }
  QList<QAction*> actions() const { return {save_, load_, verify_}; }
  bool verify_after_write() const;

  // Saves the page shown now, with the values it shows, to `path`. A
  // failure is shown in a message box; returns whether it was saved.
  bool SaveProfileTo(const QString& path);
  // Loads a profile: selects its model in the tree and sets its values as
  // typing would, or, on any refusal, shows why and changes nothing.
  bool LoadProfileFrom(const QString& path);

 private:
  void OnSave();
  void OnLoad();
  void OnVerifyToggled(bool on);

  WindowHost& window_;
  std::filesystem::path settings_file_;
  QAction* save_ = nullptr;
  QAction* load_ = nullptr;
  QAction* verify_ = nullptr;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMISSIONING_COMMISSIONING_ACTIONS_H_
