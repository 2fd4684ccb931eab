/*
 * Turns task records into rows of the task window's two lists. TaskRowStatusOf maps a task state
 * to the tab pages, texts, animation and tooltip choices of an online row. ShowStatus applies that
 * status to a row built by AddTask, or to one found again by UpdateTask through the task id kept
 * as user data. Failure reasons come from DownloadFailureText or the adb install text, and fall
 * back to the tooltips read from the first row's layout. The offline list only builds rows with
 * the name, the icon and the id on its buttons.
 */
#include "ui/task_windows/task_lists.h"

#include "app/adb/adb_output.h"
#include "app/task/driver_package.h"
#include "app/task/p2sp_client.h"

using namespace DuiLib;

namespace {

CContainerUI* AsContainer(CControlUI* p) { return p ? static_cast<CContainerUI*>(p->GetInterface(u"Container")) : nullptr; }

CControlUI* Sub(CControlUI* row, LPCTSTR name) {
  CContainerUI* c = AsContainer(row);
  return c ? c->FindSubControl(name) : nullptr;
}

// A negative page, the -1 of TaskRowStatus, leaves the tab layout as it is.
void SelectPage(CControlUI* row, LPCTSTR tab, int page) {
  if (page < 0) return;
  if (CControlUI* c = Sub(row, tab))
    if (auto* t = static_cast<CTabLayoutUI*>(c->GetInterface(u"TabLayout"))) t->SelectItem(page);
}

void SetSubText(CControlUI* row, LPCTSTR name, const std::u16string& text) {
  if (CControlUI* c = Sub(row, name)) c->SetText(text.c_str());
}

void SetId(CControlUI* row, LPCTSTR name, const std::u16string& id) {
  if (CControlUI* c = Sub(row, name)) c->SetUserData(id.c_str());
}

std::u16string ToolTipOf(CControlUI* c) { return c ? c->GetToolTip().str() : std::u16string(); }

// A failure's reason when there is one, else the layout's tooltip.
void ShowWhyOr(CControlUI* c, const std::u16string& why, const std::u16string& layout) {
  // An empty reason restores the layout's tooltip, so a row that leaves a failed state loses its
  // old explanation.
  if (c) c->SetToolTip(why.empty() ? layout.c_str() : why.c_str());
}

CAnimationUI* Animation(CControlUI* row) {
  CControlUI* c = Sub(row, u"install_animation");
  return c ? static_cast<CAnimationUI*>(c->GetInterface(u"Animation")) : nullptr;
}

}  // namespace

// The braces fill state_page, oprt_page, cancel_page, wait_text and failed_text in that order, so
// {2, 2, 0, text} selects pages 2, 2 and 0 and shows the wait text. Fields left unset keep their
// defaults, so kTaskInstalled only stops the animation and an unknown state changes nothing.
TaskRowStatus TaskRowStatusOf(int state) {
  TaskRowStatus s;
  switch (state) {
    case kTaskWaitingDownload:
      s = {2, 2, 0, u"等待下载"};
      break;
    case kTaskDownloading:
      s = {0, 0, 0};
      s.speed_and_progress = true;
      break;
    case kTaskPaused:
      s = {0, 3, 0};
      break;
    case kTaskDownloaded:
      s = {2, 2, 0, u"下载完了"};
      s.wait_appname = true;
      break;
    case kTaskDownloadFailed:
      s = {1, 1, 0, nullptr, u"下载失败"};
      s.download_tooltip = true;
      break;
    case kTaskWaitingInstall:
      s = {2, 2, 0, u"等待安装"};
      s.wait_appname = true;
      break;
    case kTaskReadingPackage:
      s = {2, 2, 1, u"文件解析中"};
      s.icon = true;
      break;
    case kTaskInstalling:
      s = {4, 4, 1};
      s.animation = 1;
      break;
    case kTaskInstalled:
      s.animation = -1;
      break;
    case kTaskInstallFailed:
      s = {1, 1, 0, nullptr, u"安装失败"};
      s.animation = -1;
      s.retry_tooltip = true;
      break;
    default:
      break;
  }
  return s;
}

std::u16string DownloadFailureText(int32_t failure) {
  CDuiString text;
  // HTTP statuses are tested first: 404 gives the refusal text with "HTTP 404", and 503 gives the
  // server-error text. Other values go to the engine's codes, and an unknown one gives an empty
  // text.
  if (failure >= 400 && failure <= 499) text.Format(u"下载服务器拒绝了请求（HTTP %d）", failure);
  if (failure >= 500 && failure <= 599) text.Format(u"下载服务器出错（HTTP %d），请稍后重试", failure);
  if (!text.IsEmpty()) return text.str();
  switch (failure) {
    case kEngineFailFile: return u"磁盘空间不足或下载文件夹不可写，未下载完的文件已删除";
    case kEngineFailCut: return u"下载连接在文件传完之前断开了，请稍后重试";
    case kEngineFailNetwork: return u"无法连接下载服务器或连接超时，请检查网络后重试";
    case kEngineFailHttp: return u"下载服务器拒绝了请求";
    case kEngineFailServer: return u"下载服务器发来的文件与它声明的不符，请稍后重试";
    case kEngineFailBadUrl: return u"下载地址无效";
    case kDownloadFailHash: return u"下载的文件未通过校验，与应有的文件不符";
    default: return std::u16string();
  }
}

std::u16string TaskSpeedText(int32_t bytes_per_second) {
  // Example: 1572864 B/s is 1536 K, which is above 1024, so the text is "1.50M/s". Exactly 1048576
  // B/s is not above 1024 and gives "1024.00K/s".
  const double kilobytes = bytes_per_second / 1024.0;
  CDuiString text;
  if (kilobytes > 1024) text.Format(u"%.2lfM/s", kilobytes / 1024);
  else text.Format(u"%.2lfK/s", kilobytes);
  return text.str();
}

// Each list passes its own builder and parsed flag, so each list keeps its own parsed layout.
CControlUI* BuildListRow(CListUIEx* list, CDialogBuilder& builder, bool& parsed, LPCTSTR layout) {
  return list->AddRowFromLayout(builder, parsed, layout);
}

// ---------------- CTaskOnlineList ----------------

void CTaskOnlineList::SetLogo(CControlUI* row, const std::u16string& icon_path) {
  CControlUI* logo = Sub(row, u"app_logo");
  // An empty path leaves both the logo and its tag as they were; otherwise the tag keeps the row
  // pointer.
  if (!logo || icon_path.empty()) return;
  logo->SetBkImage(icon_path.c_str());
  logo->SetTag(reinterpret_cast<UINT_PTR>(row));
}

bool CTaskOnlineList::AddTask(const SOnlineTask& task) {
  CControlUI* row = BuildListRow(this, m_builder, m_bParsed, u"wnd_xml\\taskonlinelist_item.xml");
  if (!row) return false;
  const std::u16string id = TaskIdText(task.task_id);
  // The layout's tooltips are read from the first row before ShowStatus replaces them, and are
  // kept so later failure tips can be cleared back to them.
  if (!m_layoutTips.read)
    m_layoutTips = {true, ToolTipOf(row), ToolTipOf(Sub(row, u"failed_code")), ToolTipOf(Sub(row, u"failed_retry"))};
  SetLogo(row, task.icon_path);
  ShowStatus(row, task);
  row->SetUserData(id.c_str());
  // The row and its action buttons carry the same id text, so the task can be named from any one
  // of them.
  for (LPCTSTR name : {u"down_pause", u"task_cancle", u"down_continue", u"failed_retry"}) SetId(row, name, id);
  return true;
}

bool CTaskOnlineList::UpdateTask(uint32_t id) {
  // The row is looked up first, so an id with no row never reaches the task manager;
  // FindOnlineTask hands back its own copy of the task.
  CControlUI* row = FindRowByUserData(TaskIdText(id).c_str());
  if (!row || !m_pTasks) return false;
  std::unique_ptr<SOnlineTask> task = m_pTasks->FindOnlineTask(id);
  if (!task) return false;
  ShowStatus(row, *task);
  return true;
}

bool CTaskOnlineList::UpdateIcon(uint32_t id) {
  CControlUI* row = FindRowByUserData(TaskIdText(id).c_str());
  if (!row || !m_pTasks) return false;
  std::unique_ptr<SOnlineTask> task = m_pTasks->FindOnlineTask(id);
  if (!task) return false;
  SetLogo(row, task->icon_path);
  return true;
}

void CTaskOnlineList::ShowStatus(CControlUI* row, const SOnlineTask& task) {
  SetSubText(row, u"lab_appname", task.app_name);
  const TaskRowStatus s = TaskRowStatusOf(task.state);
  SelectPage(row, u"tab_task_state", s.state_page);
  SelectPage(row, u"tab_oprt_btn", s.oprt_page);
  SelectPage(row, u"tab_cancel_btn", s.cancel_page);
  if (s.wait_appname) SetSubText(row, u"wait_appname", task.app_name);
  if (s.wait_text) SetSubText(row, u"lbl_install_wait", s.wait_text);
  if (s.failed_text) SetSubText(row, u"failed_code", s.failed_text);
  if (s.icon) SetLogo(row, task.icon_path);
  if (s.speed_and_progress) {
    SetSubText(row, u"down_speed", TaskSpeedText(task.progress.speed));
    CControlUI* bar = Sub(row, u"download_progress");
    auto* progress = bar ? static_cast<CProgressUI*>(bar->GetInterface(u"Progress")) : nullptr;
    // A zero total leaves the bar alone; otherwise, for example, 30 of 120 sets it to 25.
    if (progress && task.progress.total_size != 0)
      progress->SetValue(static_cast<int>(task.progress.downloaded_size * 100 / task.progress.total_size));
  }
  if (CAnimationUI* animation = Animation(row)) {
    if (s.animation > 0) animation->StartAnimation(100);
    else if (s.animation < 0) animation->StopAnimation();
  }
  // Runs for every state, so the tooltips go back to the layout's once the task is no longer
  // failed.
  ShowFailureTips(row, task, s);
}

// A failed install says why on its retry button, a failed download on the
// row and its failure text; only while the task has failed so.
void CTaskOnlineList::ShowFailureTips(CControlUI* row, const SOnlineTask& task, const TaskRowStatus& s) {
  // state_detail is read as the install result or as the download failure, depending on which
  // failure the state marks.
  const std::u16string install_why = s.retry_tooltip ? adb::InstallErrorText(task.state_detail) : std::u16string();
  const std::u16string download_why = s.download_tooltip ? DownloadFailureText(task.state_detail) : std::u16string();
  ShowWhyOr(Sub(row, u"failed_retry"), install_why, m_layoutTips.failed_retry);
  ShowWhyOr(row, download_why, m_layoutTips.row);
  ShowWhyOr(Sub(row, u"failed_code"), download_why, m_layoutTips.failed_code);
}

// ---------------- CTaskOfflineList ----------------

bool CTaskOfflineList::AddTask(const SOfflineTask& task) {
  CControlUI* row = BuildListRow(this, m_builder, m_bParsed, u"wnd_xml\\taskofflinelist_item.xml");
  if (!row) return false;
  const std::u16string id = TaskIdText(task.task_id);
  row->SetUserData(id.c_str());
  // Unlike the online list, the logo keeps the row pointer even when there is no icon path.
  if (CControlUI* logo = Sub(row, u"app_logo")) {
    if (!task.icon_path.empty()) logo->SetBkImage(task.icon_path.c_str());
    logo->SetTag(reinterpret_cast<UINT_PTR>(row));
  }
  SetSubText(row, u"app_name", task.app_name);
  SetId(row, u"app_setup", id);
  SetId(row, u"app_delfile", id);
  return true;
}
