"""The layering check on small source trees: both include forms, paths that climb out of their
folder, headers that are not ours, and library links."""

import importlib.util
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[3] / "scripts" / "check_layers.py")
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

# Files every tree holds, so that includes of them can be found.
BASE = {
    "common/text.h": "",
    "common/json/reader.h": "",
    "platform/files.h": '#include "common/text.h"\n',
    "server/route_table.h": "",
    "server/pages/page_table.h": "",
    "app/app_main.h": "",
}


def problems_of(files: dict[str, str]) -> list[str]:
    with tempfile.TemporaryDirectory() as folder:
        src = Path(folder)
        for name, text in {**BASE, **files}.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text, encoding="utf-8")
        return check_layers.include_problems(src) + check_layers.library_problems(src)


class IncludeForms(unittest.TestCase):
    def test_includes_upward_are_found_in_every_form(self):
        cases = [
            ("angled", "common/a.cpp", "#include <app/app_main.h>\n", "app"),
            ("quoted, climbing out", "common/a.cpp", '#include "../server/route_table.h"\n', "server"),
            ("quoted, climbing out of a subfolder", "common/json/a.cpp", '#include "../../app/app_main.h"\n', "app"),
            ("quoted from the source folder", "platform/a.cpp", '#include "server/pages/page_table.h"\n', "server/pages"),
            ("quoted, a generated header", "common/a.cpp", '#include "server/pages/generated.h"\n', "server/pages"),
            ("spaced directive", "common/a.cpp", "  #  include   <app/app_main.h>\n", "app"),
            ("quoted, no space", "common/a.cpp", '#include"app/app_main.h"\n', "app"),
            ("angled, no space", "common/a.cpp", "#include<app/app_main.h>\n", "app"),
            ("from a .hh header", "common/a.hh", "#include <app/app_main.h>\n", "app"),
            ("from a .inc file", "common/a.inc", '#include "app/app_main.h"\n', "app"),
            ("from a .ipp file", "common/a.ipp", "#include <server/route_table.h>\n", "server"),
        ]
        for name, file, text, layer in cases:
            with self.subTest(name):
                found = problems_of({file: text})
                self.assertEqual(len(found), 1, found)
                self.assertIn(f"of the higher layer {layer}", found[0])
                self.assertTrue(found[0].startswith(file + ":"), found[0])

    def test_includes_of_the_own_layer_below_and_outside_pass(self):
        cases = [
            ("below, quoted", "app/a.cpp", '#include "common/text.h"\n'),
            ("below, angled", "app/a.cpp", "#include <platform/files.h>\n"),
            ("below, climbing out", "server/pages/a.cpp", '#include "../../common/json/reader.h"\n'),
            ("beside the file", "app/a.cpp", '#include "app_main.h"\n'),
            ("a subfolder of its own layer", "common/json/a.cpp", '#include "../text.h"\n'),
            ("a system header named like a layer", "common/a.cpp", "#include <net/if.h>\n#include <app/missing.h>\n"),
            ("standard and library headers", "common/a.cpp", "#include <vector>\n#include <sys/stat.h>\n#include <boost/asio.hpp>\n"),
        ]
        for name, file, text in cases:
            with self.subTest(name):
                self.assertEqual(problems_of({file: text}), [])

    def test_an_include_through_a_macro_is_refused(self):
        found = problems_of({"app/a.cpp": '#define HEADER "common/text.h"\n#include HEADER\n'})
        self.assertEqual(found, ["app/a.cpp: includes through the macro HEADER, which the check cannot follow"])

    def test_layers_including_each_other(self):
        found = problems_of({"common/a.cpp": "#include <platform/files.h>\n"})
        self.assertIn("common and platform include each other (common/a.cpp, platform/files.h)", found)

    def test_files_of_one_folder_including_each_other_round(self):
        cases = [
            ("a header through a source file", {
                "host/tray.h": "", "host/tray.cpp": '#include "host/item.h"\n',
                "host/item.h": '#include "host/tray.h"\n', "host/item.cpp": '#include "host/item.h"\n',
            }, ["files of one folder include each other round: host/item -> host/tray -> host/item"]),
            ("three files", {
                "host/a.h": '#include "b.h"\n', "host/b.h": '#include "c.h"\n', "host/c.h": "", "host/c.cpp": '#include "a.h"\n',
            }, ["files of one folder include each other round: host/a -> host/b -> host/c -> host/a"]),
            ("one way only", {
                "host/a.h": '#include "b.h"\n', "host/a.cpp": '#include "a.h"\n#include "b.h"\n', "host/b.h": "",
            }, []),
            ("a subfolder is another folder", {
                "host/a.h": '#include "host/linux/b.h"\n', "host/linux/b.h": '#include "host/a.h"\n',
            }, []),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(problems_of(files), expected)

    def test_a_folder_outside_the_list(self):
        found = problems_of({"extras/a.cpp": ""})
        self.assertEqual(found, ["extras/a.cpp: its folder has no place in the layer list"])


class LibraryLinks(unittest.TestCase):
    def test_upward_links_and_cycles(self):
        found = problems_of({
            "common/CMakeLists.txt": "add_library(qz_common a.cpp)\ntarget_link_libraries(qz_common PUBLIC qz_app)\n",
            "app/CMakeLists.txt": "add_library(qz_app b.cpp)\ntarget_link_libraries(qz_app PUBLIC qz_common)  # qz_common\n",
        })
        self.assertIn("common/CMakeLists.txt: qz_common (common) links qz_app of the higher layer app", found)
        self.assertIn("libraries link each other round: qz_app -> qz_common -> qz_app", found)
        self.assertEqual(len(found), 2, found)

    def test_links_inside_generator_expressions_and_quotes(self):
        cases = [
            ("build interface", "$<BUILD_INTERFACE:qz_app>"),
            ("nested condition", "$<$<CONFIG:Debug>:qz_app>"),
            ("quoted", '"qz_app"'),
        ]
        for name, written in cases:
            with self.subTest(name):
                found = problems_of({
                    "common/CMakeLists.txt": f"add_library(qz_common a.cpp)\ntarget_link_libraries(qz_common PRIVATE {written})\n",
                    "app/CMakeLists.txt": "add_library(qz_app b.cpp)\n",
                })
                self.assertEqual(found, ["common/CMakeLists.txt: qz_common (common) links qz_app of the higher layer app"])

    def test_downward_links_pass(self):
        found = problems_of({
            "common/CMakeLists.txt": "add_library(qz_common a.cpp)\n",
            "app/CMakeLists.txt": "add_library(qz_app b.cpp)\ntarget_link_libraries(qz_app PUBLIC qz_common Threads::Threads)\n",
        })
        self.assertEqual(found, [])


if __name__ == "__main__":
    unittest.main()
