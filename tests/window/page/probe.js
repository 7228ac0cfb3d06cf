// Proves that module scripts load from the page origin.
window.moduleRan = true;
