// Layer 21: unified tab names and texts, suite menu.

// Filled by suite navigation: the suite menu and the final tab names.
function bootTarvenV21() {}

function startTarvenV21() { setTimeout(bootTarvenV21, 40); }
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startTarvenV21);
else startTarvenV21();
