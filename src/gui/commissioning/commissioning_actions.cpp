/*
 * Builds the three menu actions and carries out profile saving and loading. The menu handlers do
 * nothing while the window is busy, ask for a path, and pass it to SaveProfileTo or
 * LoadProfileFrom, which report refusals through the window and return false. Loading checks
 * everything before it changes the window. The verify option lives in its checkable action and is
 * written to the settings file on each toggle.
 */
#include "gui/commissioning/commissioning_actions.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>

#include "commissioning/profile.h"
#include "app/settings.h"
#include "gui/window_host.h"
#include "gui/page_view.h"
#include "i18n/tr.h"
#include "platform/text.h"

namespace brantel {

namespace {

const char* kProfileFilter = N_("参数方案 (*.json);;所有文件 (*)");

}  // namespace

CommissioningActions::CommissioningActions(WindowHost& window, std::filesystem::path settings_file)
    : QObject(window.widget()), window_(window), settings_file_(std::move(settings_file)) {
  save_ = new QAction(QString::fromUtf8(Tr(kSaveProfileCommand)), this);
  save_->setObjectName("save_profile_action");
  connect(save_, &QAction::triggered, this, &CommissioningActions::OnSave);

  load_ = new QAction(QString::fromUtf8(Tr(kLoadProfileCommand)), this);
  load_->setObjectName("load_profile_action");
  connect(load_, &QAction::triggered, this, &CommissioningActions::OnLoad);

  verify_ = new QAction(QString::fromUtf8(Tr(kVerifyCommand)), this);
  verify_->setObjectName("verify_action");
  verify_->setCheckable(true);
  // The settings as the program read them at start, when it did.
  const std::optional<Settings>& read = window_.app().settings();
  verify_->setChecked(read ? read->verify_after_write
                           : LoadSettings(settings_file_).verify_after_write);
  // Connected only after setChecked above, so restoring the remembered state does not write the
  // settings file again.
  connect(verify_, &QAction::toggled, this, &CommissioningActions::OnVerifyToggled);
}

bool CommissioningActions::verify_after_write() const { return verify_->isChecked(); }

bool CommissioningActions::SaveProfileTo(const QString& path) {
  PageState* page = window_.app().CurrentPage();
  if (page == nullptr) return false;
  const Status saved = SaveProfile(*page, window_.app().current_model, path.toStdString());
  if (!saved) {
    window_.ShowPageError(QString::fromStdString(saved.message));
    return false;
  }
  window_.ShowStatus(QString::fromUtf8(Tr("已保存参数方案: %1")).arg(QFileInfo(path).fileName()));
  return true;
}

bool CommissioningActions::LoadProfileFrom(const QString& path) {
  const std::string file = path.toStdString();
  Profile profile;
  // One status runs through the whole load: each step is tried only while the earlier ones
  // succeeded, so the first refusal is the one shown. The page is looked up only after a good
  // read, because profile.page_class means nothing before that.
  Status status = LoadProfileFile(file, &profile);
  PageState* page = status ? window_.app().PageByClass(profile.page_class) : nullptr;
  if (status && page == nullptr)
    status = Status::Fail(file + ": " + Format(Tr("没有页面 %s"), {profile.page_class}));
  if (status) status = ApplyProfile(*page, profile, file);
  if (!status) {
    window_.ShowPageError(QString::fromStdString(status.message));
    return false;
  }
  // Reached only when ApplyProfile has accepted the values, so a refused profile leaves the tree
  // selection and the page's view alone.
  window_.SelectLabel(QString::fromStdString(profile.model));
  if (QtPageView* view = window_.page(profile.page_class)) view->SyncFromState();
  window_.ShowStatus(QString::fromUtf8(Tr("已载入参数方案: %1")).arg(QFileInfo(path).fileName()));
  return true;
}

void CommissioningActions::OnSave() {
  if (window_.busy()) return;
  const QString path =
      QFileDialog::getSaveFileName(window_.widget(), QString::fromUtf8(Tr("保存参数方案")), QString(),
                                   QString::fromUtf8(Tr(kProfileFilter)));
  if (path.isEmpty()) return;
  // The extension is settled here, for paths from the dialog; SaveProfileTo writes to exactly the
  // path it is given.
  SaveProfileTo(QString::fromStdString(
      PathToUtf8(WithProfileExtension(PathFromUtf8(path.toStdString())))));
}

void CommissioningActions::OnLoad() {
  if (window_.busy()) return;
  const QString path =
      QFileDialog::getOpenFileName(window_.widget(), QString::fromUtf8(Tr("载入参数方案")), QString(),
                                   QString::fromUtf8(Tr(kProfileFilter)));
  if (!path.isEmpty()) LoadProfileFrom(path);
}

void CommissioningActions::OnVerifyToggled(bool on) {
  // When this fails the action stays as the user set it, so verify_after_write() still answers
  // with the new choice; only the remembered value is missing.
  const Status saved =
      SetGeneralSetting(settings_file_, "verify_after_write", on ? "true" : "false");
  if (!saved) {
    window_.ShowPageError(QString::fromUtf8(Tr("无法记住“写入后校验”: ")) +
                       QString::fromStdString(saved.message));
  }
}

}  // namespace brantel
