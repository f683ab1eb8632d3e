"""The installed strategy in a real browser: the sample host page, patched by
the install at import, served on localhost and driven in headless Chromium."""

import functools
import http.server
import shutil
import threading
from pathlib import Path

import pytest

webdriver = pytest.importorskip("selenium.webdriver")
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

HOST_UI = Path(__file__).resolve().parents[2] / "host" / "ui"
CHROMIUM = Path("/usr/bin/chromium")
CHROMEDRIVER = Path("/usr/bin/chromedriver")

pytestmark = pytest.mark.skipif(
    not (CHROMIUM.exists() and CHROMEDRIVER.exists()), reason="needs Debian's chromium and chromium-driver"
)


@pytest.fixture(scope="module")
def patched_ui(tmp_path_factory):
    """A copy of the sample host UI after the install at import."""
    from conftest import run_python

    folder = tmp_path_factory.mktemp("ui")
    for name in ("index.html", "scripts.js", "styles.css"):
        shutil.copy(HOST_UI / name, folder / name)
    result = run_python(f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Vantorel")
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
    return folder


@pytest.fixture(scope="module")
def page_url(patched_ui):
    handler = functools.partial(QuietHandler, directory=str(patched_ui))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.server_address[1]}/index.html"
    server.shutdown()
    server.server_close()
    thread.join()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def browser():
    options = Options()
    options.binary_location = str(CHROMIUM)
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(str(CHROMEDRIVER)), options=options)
    yield driver
    driver.quit()


@pytest.fixture
def page(browser, page_url):
    browser.get_log("browser")  # what earlier tests left in the log
    browser.get(page_url)
    # Errors after loading also when the console log drops them; errors while
    # loading are in the log.
    browser.execute_script("""
        window.pageErrors = [];
        window.addEventListener('error', function (e) { window.pageErrors.push(String(e.message)); });
    """)
    yield browser
    severe = [entry["message"] for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    assert severe == []
    assert browser.execute_script("return window.pageErrors") == []


def shown(driver, element_id):
    return driver.find_element(By.ID, element_id).is_displayed()


def choose(driver, value):
    Select(driver.find_element(By.ID, "option_menu_strategy")).select_by_value(value)


STRATEGY_FIELDS = {
    "Vantorel": ["Vantorel-container", "vantorel_wait_container"],
    "Quorrel": ["quorrel-container"],
    "PellowynFull": ["pellowynFull_container"],
    "Orvanthe": [],
    "": [],
}
ALL_CONTAINERS = sorted({c for containers in STRATEGY_FIELDS.values() for c in containers})


def test_page_loads_with_the_vantorel_entry_and_every_strategy_field_hidden(page):
    options = [o.get_attribute("value") for o in Select(page.find_element(By.ID, "option_menu_strategy")).options]
    assert options == ["", "Quorrel", "Orvanthe", "Vantorel", "PellowynFull"]
    assert [shown(page, c) for c in ALL_CONTAINERS] == [False] * len(ALL_CONTAINERS)
    assert page.find_element(By.ID, "Vantorel_input").get_attribute("required") is None


def test_choosing_vantorel_shows_its_fields_and_requires_the_splits(page):
    choose(page, "Vantorel")
    assert shown(page, "Vantorel-container") and shown(page, "vantorel_wait_container")
    splits = page.find_element(By.ID, "Vantorel_input")
    assert splits.get_attribute("required") == "true"
    assert (
        page.execute_script("return document.getElementById('Vantorel_input').getAttribute('required')") == "required"
    )
    wait = page.find_element(By.ID, "wait_vantorel")
    assert wait.get_attribute("required") is None and wait.get_attribute("min") == "1"
    # The empty splits input now stops the form from being saved.
    assert page.execute_script("return document.getElementById('settings_form').checkValidity()") is False


@pytest.mark.parametrize("other", ["Quorrel", "Orvanthe", "PellowynFull", ""])
def test_choosing_another_strategy_hides_clears_and_frees_the_vantorel_fields(page, other):
    choose(page, "Vantorel")
    page.find_element(By.ID, "Vantorel_input").send_keys("(1,2),(5,8)")
    page.find_element(By.ID, "wait_vantorel").send_keys("4")
    choose(page, other)
    assert not shown(page, "Vantorel-container") and not shown(page, "vantorel_wait_container")
    splits = page.find_element(By.ID, "Vantorel_input")
    assert splits.get_attribute("required") is None
    assert splits.get_attribute("value") == ""
    # The wait count is never cleared.
    assert page.find_element(By.ID, "wait_vantorel").get_attribute("value") == "4"


@pytest.mark.parametrize("strategy", ["Quorrel", "PellowynFull"])
def test_the_other_strategies_toggles_still_work(page, strategy):
    choose(page, strategy)
    assert [shown(page, c) for c in ALL_CONTAINERS] == [c in STRATEGY_FIELDS[strategy] for c in ALL_CONTAINERS]
    field = {"Quorrel": "quorrel_input", "PellowynFull": "pellowynFull_center_input"}[strategy]
    assert page.find_element(By.ID, field).get_attribute("required") == "true"
    page.find_element(By.ID, field).send_keys("3")
    choose(page, "Vantorel")
    assert [shown(page, c) for c in ALL_CONTAINERS] == [c in STRATEGY_FIELDS["Vantorel"] for c in ALL_CONTAINERS]
    assert page.find_element(By.ID, field).get_attribute("value") == ""
    assert page.find_element(By.ID, field).get_attribute("required") is None


def test_the_page_structure_survives_the_install(page):
    # The copied closing div must close the host's own container, and the wait
    # container must sit beside it, not inside it.
    parents = page.execute_script("""
        return ['Vantorel-container', 'vantorel_wait_container', 'pellowynFull_container']
            .map(function (id) { return document.getElementById(id).parentElement.className; });
    """)
    assert parents == ["options-list"] * 3
    assert page.execute_script("return typeof toggleVantorelOptions") == "function"
    assert page.execute_script("return document.querySelectorAll('[id=Vantorel_input]').length") == 1


def test_a_complete_vantorel_form_saves(page):
    page.find_element(By.ID, "table_input").send_keys("Table 7")
    choose(page, "Vantorel")
    page.find_element(By.ID, "Vantorel_input").send_keys("(1,2),(5,8),(23,24)")
    page.find_element(By.ID, "save_button").click()
    assert page.find_element(By.ID, "save_status").text == "Settings saved."
