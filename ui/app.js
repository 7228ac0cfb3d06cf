const state = document.getElementById('boot-state');
if (state) state.textContent = window.__vesk ? 'Host bridge ready' : 'Shell only: no host bridge';
