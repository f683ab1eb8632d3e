// The five text operations of the installer module, as bodies of their
// method-table entries (pyapi/method_table.hpp).
#pragma once

#include "installer/signatures.hpp"
#include "pyapi/ref.hpp"

namespace vantorel::installer {

pyapi::Ref add_code_after_line(PyObject* module, const signatures::AfterLineArguments& args);
pyapi::Ref add_code_after_two_lines(PyObject* module, const signatures::AfterTwoLinesArguments& args);
pyapi::Ref add_code_after_three_lines(PyObject* module, const signatures::AfterThreeLinesArguments& args);
pyapi::Ref delete_blocks_from_html_file(PyObject* module, const signatures::HtmlDeletionArguments& args);
pyapi::Ref delete_blocks_from_js_file(PyObject* module, const signatures::ScriptDeletionArguments& args);

}  // namespace vantorel::installer
