// The four text blocks the install adds to the host's page and script, and the
// lines of the host's other strategies they are anchored to. Every space counts:
// the host compares and shows these texts as they are.
#pragma once

namespace vantorel::installer::text_blocks {

// The "Vantorel" entry of the strategy drop-down.
inline constexpr const char code1[] =
    "\n"
    "                                            <option value=\"Vantorel\">Vantorel</option>\n";

// The two form containers, each starting hidden. The wait container stays open:
// the host's own closing div after anchor 2 closes it.
inline constexpr const char code2[] =
    "                         \n"
    "                                    <div id=\"Vantorel-container\" class=\"hidden\">\n"
    "                                        <div class=\"input-row\">\n"
    "                                          <input type=\"text\" id=\"Vantorel_input\" name=\"Vantorel_input\" "
    "placeholder=\"Enter splits (e.g. (1,2),(5,8),(23,24))\">\n"
    "                                        </div>\n"
    "                                    </div>\n"
    "\n"
    "                                    <div id=\"vantorel_wait_container\" class=\"hidden\">\n"
    "                                        <input type=\"number\" id=\"wait_vantorel\" name=\"wait_vantorel\" "
    "placeholder=\"Wait for n misses on splits\" min=\"1\">     \n"
    "\n"
    "                                        \n"
    "\n";

// The call that wires the toggle up when the host's script starts.
inline constexpr const char code3[] =
    "\n"
    "toggleVantorelOptions();\n";

// The toggle function. It stops inside the else branch: the three host lines
// after anchor 4 close the branch, the listener and the function.
inline constexpr const char code4[] =
    "\n"
    "function toggleVantorelOptions() {\n"
    "    var strategyDropdown = document.getElementById('option_menu_strategy');\n"
    "    var VantorelContainer = document.getElementById('Vantorel-container');\n"
    "    var VantorelInput = document.getElementById('Vantorel_input');\n"
    "    var VantorelWaitContainer = document.getElementById('vantorel_wait_container');\n"
    "    \n"
    "    // Listen for changes to the strategy dropdown.\n"
    "    strategyDropdown.addEventListener('change', function () {\n"
    "        if (strategyDropdown.value === 'Vantorel') {\n"
    "            VantorelContainer.classList.remove('hidden');\n"
    "            VantorelWaitContainer.classList.remove('hidden');\n"
    "            VantorelInput.setAttribute('required', 'required');\n"
    "            \n"
    "        } else {\n"
    "            VantorelContainer.classList.add('hidden');\n"
    "            VantorelWaitContainer.classList.add('hidden');\n"
    "            VantorelInput.removeAttribute('required'); \n"
    "            VantorelInput.value = \"\";\n";

// Another strategy's drop-down entry (with its trailing space).
inline constexpr const char anchor1[] = "<option value=\"Orvanthe\">Orvanthe</option> ";
// Another strategy's number input; the line after it closes that strategy's container.
inline constexpr const char anchor2[] =
    "                                        <input type=\"number\" id=\"pellowynFull_center_input\" "
    "name=\"pellowynFull_center\" placeholder=\"Your lucky number\" min=\"1\" max=\"36\">";
// Another strategy's toggle call.
inline constexpr const char anchor3[] = "toggleQuorrelOptions();";
// The last statement of another strategy's toggle function.
inline constexpr const char anchor4[] = "pellowynInput.value = \"\";";

}  // namespace vantorel::installer::text_blocks
