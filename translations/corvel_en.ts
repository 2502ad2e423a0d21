<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AppModel</name>
    <message>
        <source>设置保存失败：%1</source>
        <translation>Settings were not saved: %1</translation>
    </message>
    <message>
        <source>无法打开历史数据库</source>
        <translation>The history database cannot be opened</translation>
    </message>
    <message>
        <source>此桌面不允许 Corvel 读取剪贴板，不会记录新的内容；历史仍可打开和复制。</source>
        <translation>This desktop does not let Corvel read the clipboard: nothing new is recorded. The history can still be opened and copied from.</translation>
    </message>
    <message>
        <source>记录失败：%1</source>
        <translation>A copy was not recorded: %1</translation>
    </message>
</context>
<context>
    <name>ClipboardCard</name>
    <message>
        <source></source>
        <comment>The small texts of a card in the history: how long ago it was copied, how long its text is, and what stands where no preview can be shown.</comment>
        <translation></translation>
    </message>
    <message>
        <source>刚刚</source>
        <translation>Just now</translation>
    </message>
    <message>
        <source>昨天</source>
        <translation>Yesterday</translation>
    </message>
    <message numerus="yes">
        <source>%n 天前</source>
        <translation>
            <numerusform>%Ln day ago</numerusform>
            <numerusform>%Ln days ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个字符</source>
        <extracomment>The length of a copied text.</extracomment>
        <translation>
            <numerusform>%Ln character</numerusform>
            <numerusform>%Ln characters</numerusform>
        </translation>
    </message>
    <message>
        <source>预览不可用</source>
        <translation>No preview available</translation>
    </message>
    <message>
        <source>多个文件</source>
        <translation>Several files</translation>
    </message>
    <message>
        <source>文件已不存在</source>
        <translation>The file no longer exists</translation>
    </message>
    <message numerus="yes">
        <source>%n 分钟前</source>
        <translation>
            <numerusform>%Ln min ago</numerusform>
            <numerusform>%Ln min ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 小时前</source>
        <translation>
            <numerusform>%Ln hr ago</numerusform>
            <numerusform>%Ln hr ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 周前</source>
        <translation>
            <numerusform>%Ln wk ago</numerusform>
            <numerusform>%Ln wk ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个月前</source>
        <translation>
            <numerusform>%Ln mo ago</numerusform>
            <numerusform>%Ln mo ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 年前</source>
        <translation>
            <numerusform>%Ln yr ago</numerusform>
            <numerusform>%Ln yr ago</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ClipboardPayload</name>
    <message>
        <source></source>
        <comment>The kind of a card&apos;s content, in the card&apos;s header.</comment>
        <translation></translation>
    </message>
    <message>
        <source>文本</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>链接</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Image</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 张图片</source>
        <extracomment>Copied files that are all images.</extracomment>
        <translation>
            <numerusform>%Ln image</numerusform>
            <numerusform>%Ln images</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ClipboardSource</name>
    <message>
        <source>未知应用</source>
        <translation>Unknown application</translation>
    </message>
</context>
<context>
    <name>Error</name>
    <message>
        <source></source>
        <comment>What failed, shown in notices after a colon; the system&apos;s own words may follow.</comment>
        <translation></translation>
    </message>
    <message>
        <source>记录已损坏</source>
        <translation>A record is damaged</translation>
    </message>
    <message>
        <source>数据格式无效</source>
        <translation>The data is not valid</translation>
    </message>
    <message>
        <source>文件路径无效</source>
        <translation>The file path is not valid</translation>
    </message>
    <message>
        <source>文件操作失败</source>
        <translation>A file operation failed</translation>
    </message>
    <message>
        <source>数据库操作失败</source>
        <translation>A database operation failed</translation>
    </message>
    <message>
        <source>数据库正被占用</source>
        <translation>The database is in use</translation>
    </message>
    <message>
        <source>不是可用的 Corvel 数据库</source>
        <translation>Not a Corvel database that can be used</translation>
    </message>
    <message>
        <source>无法写入设置</source>
        <translation>The settings cannot be written</translation>
    </message>
    <message>
        <source>网络请求失败</source>
        <translation>A network request failed</translation>
    </message>
    <message>
        <source>无法连接窗口系统</source>
        <translation>The window system cannot be reached</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <extracomment>What failed, then in brackets what the system or library said about it.</extracomment>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>GeneralSettingsView</name>
    <message>
        <source>1 天</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>1 周</source>
        <translation>1 week</translation>
    </message>
    <message>
        <source>1 个月</source>
        <translation>1 month</translation>
    </message>
    <message>
        <source>1 年</source>
        <translation>1 year</translation>
    </message>
    <message>
        <source>永久</source>
        <translation>Forever</translation>
    </message>
    <message>
        <source>登录时打开</source>
        <translation>Open at login</translation>
    </message>
    <message>
        <source>音效</source>
        <translation>Play sounds</translation>
    </message>
    <message>
        <source>粘贴项目</source>
        <translation>Pasting Items</translation>
    </message>
    <message>
        <source>自动粘贴到当前应用</source>
        <translation>Paste into the current application</translation>
    </message>
    <message>
        <source>只复制到剪贴板</source>
        <translation>Copy to the clipboard only</translation>
    </message>
    <message>
        <source>默认行为</source>
        <translation>Default action</translation>
    </message>
    <message>
        <source>始终以纯文本粘贴</source>
        <translation>Always paste as plain text</translation>
    </message>
    <message>
        <source>保留历史</source>
        <translation>Keeping History</translation>
    </message>
    <message>
        <source>保留期限</source>
        <translation>Keep items for</translation>
    </message>
    <message>
        <source>删除历史…</source>
        <translation>Delete History…</translation>
    </message>
    <message>
        <source>删除全部剪贴板历史？</source>
        <translation>Delete all clipboard history?</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>HistoryCardModel</name>
    <message>
        <source>%1，来自 %2</source>
        <extracomment>A card as assistive technology reads it: its kind, then the application it was copied from.</extracomment>
        <translation>%1, from %2</translation>
    </message>
</context>
<context>
    <name>HistoryContentType</name>
    <message>
        <source></source>
        <comment>The choices of the content-type filter beside the search field of the history.</comment>
        <translation></translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>链接</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>Files</translation>
    </message>
</context>
<context>
    <name>HistoryDatabase</name>
    <message>
        <source>恢复的 Pinboard %1</source>
        <extracomment>The name given to a pinboard whose name was lost with a damaged history.</extracomment>
        <translation>Recovered pinboard %1</translation>
    </message>
</context>
<context>
    <name>HistoryMaintenance</name>
    <message>
        <source>历史删除失败：%1</source>
        <translation>The history was not deleted: %1</translation>
    </message>
</context>
<context>
    <name>HistoryOverlayView</name>
    <message>
        <source>新建 Pinboard</source>
        <translation>New Pinboard</translation>
    </message>
    <message>
        <source>打开设置</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>剪贴板历史</source>
        <translation>Clipboard History</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>纯文本粘贴</source>
        <translation>Paste as Plain Text</translation>
    </message>
    <message>
        <source>收藏到 Pinboard</source>
        <translation>Add to Pinboard</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename…</translation>
    </message>
    <message>
        <source>向左移动</source>
        <translation>Move Left</translation>
    </message>
    <message>
        <source>向右移动</source>
        <translation>Move Right</translation>
    </message>
    <message>
        <source>删除 Pinboard</source>
        <translation>Delete Pinboard</translation>
    </message>
    <message>
        <source>创建</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>重命名 Pinboard</source>
        <translation>Rename Pinboard</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>没有匹配的内容</source>
        <translation>No matches</translation>
    </message>
</context>
<context>
    <name>InstanceLock</name>
    <message>
        <source>没有在此文件夹中创建文件的权限</source>
        <translation>no permission to create a file in this folder</translation>
    </message>
    <message>
        <source>无法创建锁文件</source>
        <translation>the lock file cannot be created</translation>
    </message>
    <message>
        <source>这是一个有内容的文件夹，不是锁文件；它保持原样，请移走它</source>
        <translation>this is a folder with files in it, not a lock file; it is left as it is, please move it away</translation>
    </message>
    <message>
        <source>这是一个符号链接，不是锁文件；它保持原样，请移走它</source>
        <translation>this is a symbolic link, not a lock file; it is left as it is, please move it away</translation>
    </message>
    <message>
        <source>这是一个套接字、管道或设备，不是锁文件；它保持原样，请移走它</source>
        <translation>this is a socket, pipe or device, not a lock file; it is left as it is, please move it away</translation>
    </message>
</context>
<context>
    <name>OnboardingView</name>
    <message>
        <source>欢迎使用 Corvel</source>
        <translation>Welcome to Corvel</translation>
    </message>
    <message>
        <source>Corvel 会读取系统剪贴板，并将历史记录仅保存在这台电脑上。默认保留 7 天；你可以随时暂停记录或清空历史。</source>
        <translation>Corvel reads the system clipboard and keeps its history on this computer only. Items are kept for 7 days unless you choose otherwise; you can pause recording or clear the history at any time.</translation>
    </message>
    <message>
        <source>只有启用自动粘贴时才需要辅助功能权限。拒绝权限不会影响历史、搜索和复制。</source>
        <translation>Only automatic pasting needs accessibility permission. Without it, history, search and copying work all the same.</translation>
    </message>
    <message>
        <source>开始使用</source>
        <translation>Get Started</translation>
    </message>
    <message>
        <source>按 %1 打开剪贴板历史。</source>
        <translation>Press %1 to open the clipboard history.</translation>
    </message>
    <message>
        <source>系统托盘中的 Corvel 图标可以暂停记录、打开设置。</source>
        <translation>Corvel’s icon in the system tray pauses recording and opens the settings.</translation>
    </message>
    <message>
        <source>系统托盘中的 Corvel 图标可以打开历史、暂停记录、打开设置。</source>
        <translation>Corvel’s icon in the system tray opens the history, pauses recording and opens the settings.</translation>
    </message>
</context>
<context>
    <name>OnboardingWindowController</name>
    <message>
        <source>欢迎使用 Corvel</source>
        <translation>Welcome to Corvel</translation>
    </message>
</context>
<context>
    <name>OverlaySession</name>
    <message>
        <source>已收藏到「%1」</source>
        <translation>Added to “%1”</translation>
    </message>
    <message>
        <source>收藏失败，请重试</source>
        <translation>Not added; please try again</translation>
    </message>
    <message>
        <source>数据库正被其他程序占用，空闲后即完成此操作</source>
        <translation>Another program is using the database; this is done once it is free</translation>
    </message>
    <message>
        <source>收藏失败：%1</source>
        <translation>The item was not pinned: %1</translation>
    </message>
    <message>
        <source>删除失败：%1</source>
        <translation>The item was not deleted: %1</translation>
    </message>
    <message>
        <source>移动 Pinboard 失败：%1</source>
        <translation>The pinboard was not moved: %1</translation>
    </message>
    <message>
        <source>删除 Pinboard 失败：%1</source>
        <translation>The pinboard was not deleted: %1</translation>
    </message>
    <message>
        <source>新建 Pinboard 失败：%1</source>
        <translation>The pinboard was not created: %1</translation>
    </message>
    <message>
        <source>重命名 Pinboard 失败：%1</source>
        <translation>The pinboard was not renamed: %1</translation>
    </message>
</context>
<context>
    <name>PasteController</name>
    <message>
        <source>已复制到剪贴板；请按 Ctrl+V 粘贴</source>
        <translation>Copied to the clipboard; press Ctrl+V to paste</translation>
    </message>
</context>
<context>
    <name>PasteFeedback</name>
    <message>
        <source>已复制到剪贴板</source>
        <translation>Copied to the clipboard</translation>
    </message>
    <message>
        <source>内容不可用，未更改剪贴板</source>
        <translation>The content is not available; the clipboard is unchanged</translation>
    </message>
    <message>
        <source>需要辅助功能权限；内容已复制到剪贴板</source>
        <translation>Pasting needs accessibility permission; copied to the clipboard instead</translation>
    </message>
    <message>
        <source>原应用已退出；内容已复制到剪贴板</source>
        <translation>The application has quit; copied to the clipboard instead</translation>
    </message>
    <message>
        <source>无法恢复原应用；内容已复制到剪贴板</source>
        <translation>The application could not be brought back; copied to the clipboard instead</translation>
    </message>
    <message>
        <source>无法发送粘贴按键；内容已复制到剪贴板</source>
        <translation>The paste key could not be sent; copied to the clipboard instead</translation>
    </message>
</context>
<context>
    <name>PinboardNameDialog</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>PlainTextRepresentation</name>
    <message>
        <source>图片 %1 × %2</source>
        <extracomment>The text pasted in place of an image: its width and height in pixels.</extracomment>
        <translation>Image %1 × %2</translation>
    </message>
</context>
<context>
    <name>PlatformBackend</name>
    <message>
        <source>此桌面不让 Corvel 注册全局快捷键。请在 sway 配置中加入下面一行，然后执行 swaymsg reload：</source>
        <translation>This desktop does not let Corvel register a global shortcut. Add the line below to your sway configuration, then run swaymsg reload:</translation>
    </message>
    <message>
        <source>此桌面不让 Corvel 在其他应用的窗口上注册全局快捷键。请在“设置 → 键盘 → 查看及自定义快捷键 → 自定义快捷键”中添加一个快捷键：命令填写 %1，快捷键按 %2。</source>
        <extracomment>%1 is the command to run, %2 the key to press for it.</extracomment>
        <translation>This desktop does not let Corvel register a global shortcut over other applications’ windows. In Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts, add a shortcut with the command %1 and press %2 as its key.</translation>
    </message>
    <message>
        <source>此桌面不让 Corvel 注册全局快捷键。请在“系统设置 → 快捷键”中添加一个自定义快捷键：命令填写 %1，快捷键按 %2。</source>
        <extracomment>%1 is the command to run, %2 the key to press for it.</extracomment>
        <translation>This desktop does not let Corvel register a global shortcut. In System Settings → Shortcuts, add a custom shortcut with the command %1 and press %2 as its key.</translation>
    </message>
    <message>
        <source>此桌面不让 Corvel 注册全局快捷键。请在桌面的键盘设置中为命令 %1 绑定快捷键 %2。</source>
        <extracomment>%1 is the command to run, %2 the key to press for it.</extracomment>
        <translation>This desktop does not let Corvel register a global shortcut. In the desktop’s keyboard settings, bind %2 to the command %1.</translation>
    </message>
</context>
<context>
    <name>PortalShortcutRegistrar</name>
    <message>
        <source>打开剪贴板历史</source>
        <translation>Open Clipboard History</translation>
    </message>
</context>
<context>
    <name>PrivacySettingsView</name>
    <message>
        <source>在屏幕共享期间隐藏内容</source>
        <translation>Hide content during screen sharing</translation>
    </message>
    <message>
        <source>此桌面不支持在屏幕共享时隐藏窗口。</source>
        <translation>This desktop cannot hide windows from screen sharing.</translation>
    </message>
    <message>
        <source>生成链接预览</source>
        <translation>Generate link previews</translation>
    </message>
    <message>
        <source>忽略敏感内容</source>
        <translation>Ignore sensitive content</translation>
    </message>
    <message>
        <source>忽略瞬时内容</source>
        <translation>Ignore transient content</translation>
    </message>
    <message>
        <source>忽略应用程序</source>
        <translation>Ignored Applications</translation>
    </message>
    <message>
        <source>应用 Bundle ID</source>
        <translation>Application ID</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>退出应用时清空历史</source>
        <translation>Clear history when quitting</translation>
    </message>
    <message>
        <source>清理预览缓存</source>
        <translation>Clear Preview Cache</translation>
    </message>
    <message>
        <source>预览缓存已清理</source>
        <translation>Preview cache cleared</translation>
    </message>
    <message>
        <source>移除 %1</source>
        <translation>Remove %1</translation>
    </message>
    <message>
        <source>填写应用的桌面文件 ID：.desktop 文件名去掉扩展名，例如 org.keepassxc.KeePassXC。</source>
        <translation>Enter the application’s desktop entry ID: its .desktop file name without the extension, for example org.keepassxc.KeePassXC.</translation>
    </message>
</context>
<context>
    <name>SettingsController</name>
    <message>
        <source>设置保存失败：%1</source>
        <translation>Settings were not saved: %1</translation>
    </message>
    <message>
        <source>设置读取失败：%1</source>
        <translation>Settings could not be read: %1</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>隐私</source>
        <translation>Privacy</translation>
    </message>
    <message>
        <source>键盘快捷键</source>
        <translation>Keyboard Shortcuts</translation>
    </message>
</context>
<context>
    <name>SettingsWindowController</name>
    <message>
        <source>Corvel 设置</source>
        <translation>Corvel Settings</translation>
    </message>
</context>
<context>
    <name>ShortcutAction</name>
    <message>
        <source></source>
        <comment>An action named in the notice about a shortcut that another action already uses. The source texts name it by its stored value; translate it as the action&apos;s title in the keyboard shortcut settings.</comment>
        <translation></translation>
    </message>
    <message>
        <source>showHistory</source>
        <translation>Open Corvel</translation>
    </message>
    <message>
        <source>nextPinboard</source>
        <translation>Show next pinboard</translation>
    </message>
    <message>
        <source>previousPinboard</source>
        <translation>Show previous pinboard</translation>
    </message>
    <message>
        <source>quickPaste</source>
        <translation>Quick paste</translation>
    </message>
    <message>
        <source>plainTextMode</source>
        <translation>Plain text mode</translation>
    </message>
</context>
<context>
    <name>ShortcutController</name>
    <message>
        <source>系统无法注册该快捷键，已保留原设置</source>
        <translation>The system refused this shortcut; the previous one is kept</translation>
    </message>
    <message>
        <source>快捷键与 %1 冲突</source>
        <extracomment>%1 names the action that already uses the shortcut.</extracomment>
        <translation>This shortcut is already used for “%1”</translation>
    </message>
</context>
<context>
    <name>ShortcutRecorderButton</name>
    <message>
        <source>请按快捷键…</source>
        <translation>Press a shortcut…</translation>
    </message>
    <message>
        <source>正在录制快捷键</source>
        <translation>Recording a shortcut</translation>
    </message>
    <message>
        <source>当前快捷键 %1</source>
        <translation>Shortcut %1</translation>
    </message>
</context>
<context>
    <name>ShortcutSettingsView</name>
    <message>
        <source>启动 Corvel</source>
        <translation>Open Corvel</translation>
    </message>
    <message>
        <source>显示下一个 Pinboard</source>
        <translation>Show next pinboard</translation>
    </message>
    <message>
        <source>显示上一个 Pinboard</source>
        <translation>Show previous pinboard</translation>
    </message>
    <message>
        <source>快速粘贴</source>
        <translation>Quick paste</translation>
    </message>
    <message>
        <source>纯文本模式</source>
        <translation>Plain text mode</translation>
    </message>
    <message>
        <source>将快捷方式重置为默认…</source>
        <translation>Reset Shortcuts to Defaults…</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>打开剪贴板历史</source>
        <translation>Open Clipboard History</translation>
    </message>
    <message>
        <source>暂停记录</source>
        <translation>Pause Recording</translation>
    </message>
    <message>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>退出 Corvel</source>
        <translation>Quit Corvel</translation>
    </message>
</context>
<context>
    <name>TypeFilteringSearchField</name>
    <message>
        <source>筛选内容类型</source>
        <translation>Filter by content type</translation>
    </message>
    <message>
        <source>按类型筛选</source>
        <translation>Filter by type</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>清空搜索</source>
        <translation>Clear search</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Corvel 无法启动：%1</source>
        <translation>Corvel cannot start: %1</translation>
    </message>
</context>
<context>
    <name>WaylandPasteConnection</name>
    <message>
        <source>在你选中一条记录后，把它粘贴到你之前所在的窗口</source>
        <translation>To paste what you choose into the window you were in</translation>
    </message>
</context>
</TS>
