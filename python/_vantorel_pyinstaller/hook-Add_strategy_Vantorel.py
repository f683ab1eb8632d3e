# PyInstaller hook of the extension module `Add_strategy_Vantorel`: what it imports from C.
from _vantorel_pyinstaller import hidden_imports

hiddenimports = hidden_imports("Add_strategy_Vantorel")
