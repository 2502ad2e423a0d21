#!/usr/bin/env python3
"""The translation check against small source trees, and against this checkout."""

import pathlib
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-translations"

TRANSLATED = 'QString a() { return QCoreApplication::translate("Card", "刚刚"); }\n'
NUMERUS = ('QString a(int n) { return QCoreApplication::translate("Card", "%n 个字符", '
           'nullptr, n); }\n')
ARGUMENT = 'QString a(QString s) { return QCoreApplication::translate("Card", "移除 %1").arg(s); }\n'

# (name, source file, translations {(context, source): text or [forms]}, fragment of the
# refusal, or None when the check must pass)
CASES = [
    ("a translated text", TRANSLATED, {("Card", "刚刚"): "Just now"}, None),
    ("a translated plural", NUMERUS,
     {("Card", "%n 个字符"): ["%Ln character", "%Ln characters"]}, None),
    ("Chinese in comments only",
     '// 刚刚\n/* 刚刚 "刚刚" */\nQString a() { return QStringLiteral("now"); }\n', {}, None),
    ("a desktop entry's own translation",
     'const char *entry = "Comment=History\\n"\n    "Comment[zh_CN]=剪贴板历史\\n";\n', {}, None),
    ("a Chinese text that is not marked",
     TRANSLATED + 'QString b() { return QStringLiteral("暂停记录"); }\n',
     {("Card", "刚刚"): "Just now"}, 'a.cpp:2: "暂停记录" is not marked'),
    ("a call lupdate cannot read",
     'QString a(int s) { return QCoreApplication::translate("Card", "%n 分钟前", nullptr, '
     'int(s) / 60); }\n', {}, '"%n 分钟前" is not marked'),
    ("a text without a translation", TRANSLATED, {}, '"刚刚" has no translation'),
    ("an empty translation", TRANSLATED, {("Card", "刚刚"): ""}, '"刚刚" has no translation'),
    ("a plural form left empty", NUMERUS, {("Card", "%n 个字符"): ["%n character", ""]},
     '"%n 个字符" has no translation'),
    ("a translation that drops its placeholder", ARGUMENT, {("Card", "移除 %1"): "Remove"},
     "does not keep the placeholders ['1']"),
    ("a plural that drops its count", NUMERUS,
     {("Card", "%n 个字符"): ["one character", "%n characters"]},
     '"one character" does not keep the placeholders'),
    ("a translation the sources no longer have", TRANSLATED,
     {("Card", "刚刚"): "Just now", ("Card", "昨天"): "Yesterday"},
     '"昨天" is no longer in the sources'),
    ("tr() where lupdate finds no class",
     'namespace Card {\nQString a() { return tr("刚刚"); }\n}\n', {}, "lupdate: "),
]


def write_translation(path: pathlib.Path, texts: dict) -> None:
    contexts: dict[str, list[str]] = {}
    for (context, source), text in texts.items():
        if isinstance(text, list):
            forms = "".join(f"<numerusform>{escape(form)}</numerusform>" for form in text)
            message = (f'<message numerus="yes"><source>{escape(source)}</source>'
                       f"<translation>{forms}</translation></message>")
        else:
            message = (f"<message><source>{escape(source)}</source>"
                       f"<translation>{escape(text)}</translation></message>")
        contexts.setdefault(context, []).append(message)
    body = "".join(f"<context><name>{name}</name>{''.join(items)}</context>"
                   for name, items in contexts.items())
    path.write_text('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n'
                    f'<TS version="2.1" language="en" sourcelanguage="zh_CN">{body}</TS>\n',
                    encoding="utf-8")


class CheckTranslationsTest(unittest.TestCase):
    def run_check(self, source: str, texts: dict) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory() as root:
            sources = pathlib.Path(root, "src")
            sources.mkdir()
            pathlib.Path(sources, "a.cpp").write_text(source, encoding="utf-8")
            translations = pathlib.Path(root, "translations")
            translations.mkdir()
            write_translation(translations / "corvel_en.ts", texts)
            return subprocess.run([sys.executable, str(CHECK), str(sources), str(translations)],
                                  capture_output=True, text=True, check=False)

    def test_cases(self):
        for name, source, texts, refusal in CASES:
            with self.subTest(name):
                result = self.run_check(source, texts)
                if refusal is None:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(refusal, result.stdout)

    def test_every_text_of_this_checkout_is_translated(self):
        result = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True,
                                check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
