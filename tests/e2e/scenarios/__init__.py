"""The end-to-end scenarios, one module a subject, each with its table SCENARIOS of the names
CTest runs them by (tests/e2e/CMakeLists.txt lists those runs)."""

from scenarios import command_line, intro, listen, music, player_keys, window

MODULES = (intro, music, player_keys, window, command_line, listen)
SCENARIOS = {name: scenario for module in MODULES for name, scenario in module.SCENARIOS.items()}
NEEDS_NO_X_SERVER = command_line.NEEDS_NO_X_SERVER
