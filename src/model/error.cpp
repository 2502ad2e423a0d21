#include "model/error.h"

#include <QCoreApplication>

/* TRANSLATOR Error

   What failed, shown in notices after a colon; the system's own words may follow. */
QString Error::description() const
{
    QString summary;
    switch (m_kind) {
    case Kind::corruptRecord:
        summary = QCoreApplication::translate("Error", "记录已损坏");
        break;
    case Kind::invalidJson:
        summary = QCoreApplication::translate("Error", "数据格式无效");
        break;
    case Kind::invalidRelativePath:
        summary = QCoreApplication::translate("Error", "文件路径无效");
        break;
    case Kind::fileSystem:
        summary = QCoreApplication::translate("Error", "文件操作失败");
        break;
    case Kind::database:
        summary = QCoreApplication::translate("Error", "数据库操作失败");
        break;
    case Kind::busy:
        summary = QCoreApplication::translate("Error", "数据库正被占用");
        break;
    case Kind::incompatibleDatabase:
        summary = QCoreApplication::translate("Error", "不是可用的 Corvel 数据库");
        break;
    case Kind::settingsStore:
        summary = QCoreApplication::translate("Error", "无法写入设置");
        break;
    case Kind::network:
        summary = QCoreApplication::translate("Error", "网络请求失败");
        break;
    case Kind::windowSystem:
        summary = QCoreApplication::translate("Error", "无法连接窗口系统");
        break;
    }
    if (m_detail.isEmpty())
        return summary;
    //: What failed, then in brackets what the system or library said about it.
    return QCoreApplication::translate("Error", "%1（%2）").arg(summary, m_detail);
}
