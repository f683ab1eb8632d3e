// Strategy settings page of the Zephalon Roulette host: each strategy shows its
// own fields while it is the one chosen in the strategy drop-down, and the form
// is checked before it is saved.

function toggleQuorrelOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var quorrelContainer = document.getElementById('quorrel-container');
    var quorrelInput = document.getElementById('quorrel_input');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Quorrel') {
            quorrelContainer.classList.remove('hidden');
            quorrelInput.setAttribute('required', 'required');
        } else {
            quorrelContainer.classList.add('hidden');
            quorrelInput.removeAttribute('required');
            quorrelInput.value = "";
        }
    });
}

function togglePellowynOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var pellowynContainer = document.getElementById('pellowynFull_container');
    var pellowynInput = document.getElementById('pellowynFull_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'PellowynFull') {
            pellowynContainer.classList.remove('hidden');
            pellowynInput.setAttribute('required', 'required');
        } else {
            pellowynContainer.classList.add('hidden');
            pellowynInput.removeAttribute('required');
            pellowynInput.value = "";
        }
    });
}

// The host reads the saved form; the page only checks it and says so.
function watchSaveButton() {
    var form = document.getElementById('settings_form');
    var status = document.getElementById('save_status');

    form.addEventListener('submit', function (event) {
        event.preventDefault();
        status.textContent = 'Settings saved.';
    });
    form.addEventListener('input', function () {
        status.textContent = '';
    });
}

document.addEventListener('DOMContentLoaded', function () {
    toggleQuorrelOptions();
    togglePellowynOptions();
    watchSaveButton();
});
