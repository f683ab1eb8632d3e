# PyInstaller hook of the extension module `Vantorel`: what it imports from C.
from _vantorel_pyinstaller import hidden_imports

hiddenimports = hidden_imports("Vantorel")
