// The node build of the headless front end: the program sees the host's environment, as the
// native executable does (emscripten gives it a fixed one otherwise).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
