#include "model/error.h"

QString Error::description() const
{
    QString summary;
    switch (m_kind) {
    case Kind::corruptRecord:
        summary = QStringLiteral("记录已损坏");
        break;
    case Kind::invalidJson:
        summary = QStringLiteral("数据格式无效");
        break;
    case Kind::invalidRelativePath:
        summary = QStringLiteral("文件路径无效");
        break;
    case Kind::fileSystem:
        summary = QStringLiteral("文件操作失败");
        break;
    case Kind::database:
        summary = QStringLiteral("数据库操作失败");
        break;
    case Kind::busy:
        summary = QStringLiteral("数据库正被占用");
        break;
    case Kind::incompatibleDatabase:
        summary = QStringLiteral("不是可用的 Corvel 数据库");
        break;
    case Kind::settingsStore:
        summary = QStringLiteral("无法写入设置");
        break;
    case Kind::network:
        summary = QStringLiteral("网络请求失败");
        break;
    case Kind::windowSystem:
        summary = QStringLiteral("无法连接窗口系统");
        break;
    }
    if (m_detail.isEmpty())
        return summary;
    return summary + QStringLiteral("（") + m_detail + QStringLiteral("）");
}
