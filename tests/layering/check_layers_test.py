#!/usr/bin/env python3
"""The floor checker on small trees: a clean tree passes, and each kind of
fault it exists for is reported."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

FLOORS = {"base": 1, "platform": 2, "core": 3, "audio": 4, "resources": 4, "player": 5, "app": 9}

CLEAN = {
    "base/text.h": "#pragma once\n",
    "base/CMakeLists.txt": "tb_folder(base)\n",
    "platform/net/http.cpp": '#include "platform/net/http.h"\n#include "platform/desktop/profile.h"\n#include "base/text.h"\n',
    "platform/net/http.h": "#pragma once\n",
    "platform/net/CMakeLists.txt": "tb_folder(platform_net DEPENDS base platform/desktop)\n",
    "platform/desktop/profile.h": "#pragma once\n",
    "platform/desktop/owner_window_ui.cpp": "#include <wx/window.h>\n",
    "platform/desktop/CMakeLists.txt": "tb_folder(platform_desktop)\n",
    "core/settings.cpp": '#include "core/settings.h"\n#include "base/text.h"\n#include "texts_table.inc"\n',
    "core/settings.h": "#pragma once\n",
    "core/CMakeLists.txt": "tb_folder(core DEPENDS base)\n",
    "player/transport.cpp": '#include "core/settings.h"\n#include "audio/chain.h"\n',
    "player/device_menu_ui.cpp": '#include <wx/menu.h>\n#include "player/device_menu_ui.h"\n',
    "player/device_menu_ui.h": "#pragma once\n",
    "player/CMakeLists.txt": "tb_folder(player DEPENDS core\n  audio)\n",
    "audio/chain.h": "#pragma once\n",
    "audio/CMakeLists.txt": "tb_folder(audio)\n",
    "app/main.cpp": '#include "player/device_menu_ui.h"\n#include "core/settings.h"\n',
    "app/CMakeLists.txt": "tb_folder(app DEPENDS core player)\n",
    "tests/player/transport_test.cpp": '#include "app/main.h"\n#include <wx/app.h>\n',
    "bench/x.cpp": '#include "app/main.h"\n',
}


def run(changes):
    files = dict(CLEAN)
    files.update(changes)
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            if text is None:
                continue
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return check_layers.check(root, FLOORS)


class CheckLayersTest(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        self.assertEqual(run({}), [])

    def test_each_fault_is_reported(self):
        cases = [
            ("upward include", {"core/settings.cpp": '#include "player/transport.h"\n'}, "from a higher floor"),
            ("nothing includes app", {"player/x.cpp": '#include "app/main_window.h"\n'}, "from a higher floor"),
            ("own floor, other folder", {"audio/x.cpp": '#include "resources/menu.h"\n'}, "from its own floor"),
            ("toolkit in a logic file", {"player/transport.cpp": "#include <wx/string.h>\n"}, "includes <wx/string.h>"),
            ("window header in a logic file", {"player/transport.cpp": '#include "player/device_menu_ui.h"\n'},
             "window header"),
            ("window header beside it", {"player/y.cpp": '#include "device_menu_ui.h"\n'}, "window header"),
            ("folder without a floor", {"gadgets/x.cpp": "int x;\n"}, "has no floor"),
            ("include outside the floors", {"player/x.cpp": '#include "tests/support/test_env.h"\n'},
             "outside the floors"),
            ("DEPENDS upward", {"core/CMakeLists.txt": "tb_folder(core DEPENDS base player)\n"},
             "DEPENDS player, which is not on a lower floor"),
            ("DEPENDS missing", {"player/CMakeLists.txt": "tb_folder(player DEPENDS core)\n"},
             "include audio/ but DEPENDS does not name it"),
            ("platform layer not declared", {"platform/net/CMakeLists.txt": "tb_folder(platform_net DEPENDS base)\n"},
             "include platform/desktop/ but DEPENDS"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                faults = run(change)
                self.assertTrue(any(expected in f for f in faults), f"{name}: {faults}")


if __name__ == "__main__":
    unittest.main()
