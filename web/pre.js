// The page around the program: the canvas, the input queue that WebHost drains in idle(),
// Web Audio, and drive A: (a folder of the page's memory kept in IndexedDB, with upload and
// download). Runs inside emscripten's glue, before the program starts.
(function () {
  var kPointer = 1, kKeyDown = 2, kKeyUp = 3, kText = 4, kScreenshot = 5;
  var kDrive = '/A';
  var input = [];
  Module['quivarInput'] = input;
  var canvas = document.getElementById('screen');
  var context = canvas.getContext('2d');
  var image = context.createImageData(640, 400);

  // Whole-number scaling: the largest that fits the window, at least 1.
  function fit() {
    var scale = Math.max(1, Math.floor(Math.min(window.innerWidth / 640, window.innerHeight / 400)));
    canvas.style.width = 640 * scale + 'px';
    canvas.style.height = 400 * scale + 'px';
  }
  window.addEventListener('resize', fit);
  fit();

  Module['quivarPresent'] = function (rgba) {
    image.data.set(rgba);
    context.putImageData(image, 0, 0);
    if (!Module['quivarFrames']) Module['quivarFirstFrameMs'] = performance.now();
    Module['quivarLastFrameMs'] = performance.now();
    Module['quivarFrames'] = (Module['quivarFrames'] || 0) + 1;
  };
  Module['quivarCursor'] = function (hidden) { canvas.style.cursor = hidden ? 'none' : 'default'; };

  function download(name, bytes) {
    var url = URL.createObjectURL(new Blob([bytes]));
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
  }
  var shots = 0;
  Module['quivarScreenshot'] = function (png) { download('quivar-' + String(++shots).padStart(4, '0') + '.png', png); };

  // The pointer in frame pixels, with both buttons.
  var left = false, right = false;
  function pointer(e) {
    var r = canvas.getBoundingClientRect();
    var x = Math.floor((e.clientX - r.left) * 640 / r.width), y = Math.floor((e.clientY - r.top) * 400 / r.height);
    input.push({ kind: kPointer, x: Math.min(639, Math.max(0, x)), y: Math.min(399, Math.max(0, y)), left: left, right: right });
  }
  canvas.addEventListener('mousemove', pointer);
  canvas.addEventListener('mousedown', function (e) {
    if (e.button == 0) left = true;
    if (e.button == 2) right = true;
    canvas.focus();
    resumeSound();
    pointer(e);
    e.preventDefault();
  });
  window.addEventListener('mouseup', function (e) {
    if (e.button == 0) left = false;
    if (e.button == 2) right = false;
    pointer(e);
  });
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });

  // Keys by the window's names (host/common/keymap); what types text comes as text.
  var named = {
    Escape: 'ESC', Enter: 'RETURN', NumpadEnter: 'RETURN', Backspace: 'BS', Insert: 'INS', Delete: 'DEL',
    ArrowLeft: 'LEFT', ArrowRight: 'RIGHT', ArrowUp: 'UP', ArrowDown: 'DOWN', PageUp: 'ROLLUP',
    PageDown: 'ROLLDOWN', Tab: 'TAB', ShiftLeft: 'SHIFT', ShiftRight: 'SHIFT', ControlLeft: 'CTRL',
    ControlRight: 'CTRL', AltLeft: 'GRPH', AltRight: 'GRPH', CapsLock: 'CAPS'
  };
  function key(e, down) {
    if (e.code == 'F11') {
      if (down && !e.repeat) {
        if (document.fullscreenElement) document.exitFullscreen(); else canvas.requestFullscreen();
      }
      e.preventDefault();
      return;
    }
    if (e.code == 'F12') {
      if (down && !e.repeat) input.push({ kind: kScreenshot });
      e.preventDefault();
      return;
    }
    var name = named[e.code];
    if (name) {
      if (!(down && e.repeat && /SHIFT|CTRL|GRPH|CAPS/.test(name))) input.push({ kind: down ? kKeyDown : kKeyUp, text: name });
      e.preventDefault();
      return;
    }
    var letter = /^Key([A-Z])$/.exec(e.code);
    if (down && letter && (e.ctrlKey || e.altKey)) {
      input.push({ kind: kKeyDown, text: letter[1] });
      e.preventDefault();
    } else if (down && e.key.length == 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
      input.push({ kind: kText, text: e.key });
      e.preventDefault();
    } else if (!down && e.key.length == 1) {
      input.push({ kind: kKeyUp, text: letter ? letter[1] : e.key });
    }
  }
  // The whole page's keys go to the editor, except those typed into the page's own controls.
  function forEditor(e) { return !(e.target instanceof HTMLInputElement); }
  document.addEventListener('keydown', function (e) { if (forEditor(e)) key(e, true); });
  document.addEventListener('keyup', function (e) { if (forEditor(e)) key(e, false); });

  // Sound: each batch a buffer at the board's rate, scheduled right after the one before.
  var audio = null, soundEnd = 0;
  function resumeSound() {
    if (!audio) audio = new (window.AudioContext || window.webkitAudioContext)();
    if (audio.state == 'suspended') audio.resume();
  }
  // The figures of the smoke test: frames and batches scheduled, the batches that came after
  // the one before had ended, and the least time a batch was scheduled ahead of its start.
  Module['quivarSoundStats'] = { frames: 0, underruns: 0, batches: 0, leastLeadMs: Infinity };
  // A stream of batches runs from its first batch to the board's stop.
  var streaming = false;
  Module['quivarSoundEnd'] = function () { streaming = false; };
  Module['quivarSound'] = function (left, right, rate) {
    resumeSound();
    var buffer = audio.createBuffer(2, left.length, rate);
    buffer.copyToChannel(left, 0);
    buffer.copyToChannel(right, 1);
    var source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    var now = audio.currentTime, stats = Module['quivarSoundStats'];
    if (soundEnd >= now) stats.leastLeadMs = Math.min(stats.leastLeadMs, 1000 * (soundEnd - now));
    if (soundEnd < now) {
      // Nothing was left to play (a gap, unless the stream begins here): start a little
      // ahead so the next batch is in time.
      if (streaming) stats.underruns++;
      soundEnd = now + 0.05;
    }
    streaming = true;
    source.start(soundEnd);
    soundEnd += buffer.duration;
    stats.frames += left.length;
    stats.batches++;
  };

  // Recording: the microphone, asked for at the first recording (the browser asks the user),
  // in blocks at the audio context's rate that WebAudio::take_frame takes while a recording
  // runs. A mono microphone is heard on both channels.
  var captured = { blocks: [], frames: 0, rate: 0 };
  Module['quivarCaptured'] = captured;
  var microphone = null, listening = false;
  function listen() {
    var source = audio.createMediaStreamSource(microphone);
    // A script processor runs only while its output goes somewhere; it writes silence.
    var processor = audio.createScriptProcessor(1024, 2, 2);
    processor.onaudioprocess = function (e) {
      for (var c = 0; c < e.outputBuffer.numberOfChannels; ++c) e.outputBuffer.getChannelData(c).fill(0);
      if (!listening) return;
      var input = e.inputBuffer;
      var left = input.getChannelData(0).slice();
      var right = input.numberOfChannels > 1 ? input.getChannelData(1).slice() : left;
      captured.blocks.push({ left: left, right: right, at: 0 });
      captured.frames += left.length;
    };
    source.connect(processor);
    processor.connect(audio.destination);
  }
  Module['quivarRecord'] = function (on) {
    captured.blocks.length = 0;
    captured.frames = 0;
    listening = on;
    if (!on) return;
    resumeSound();
    captured.rate = audio.sampleRate;
    if (microphone !== null) return;
    microphone = false;  // asked once; a refusal leaves the recordings silent
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      console.log('quivar: this page has no microphone; recordings are silent');
      return;
    }
    navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } })
      .then(function (stream) { microphone = stream; listen(); })
      .catch(function (e) { console.log('quivar: no microphone (' + e.message + '); recordings are silent'); });
  };

  // Drive A:. The run's track files (its .quivar-run-* folder) are never kept.
  function runFolder(path) { return path.indexOf('/.quivar-run-') >= 0; }
  // IDBFS exists once the glue has run: its local set is trimmed in preRun.
  function keepNoRunFolder() {
    var localSet = IDBFS.getLocalSet;
    IDBFS.getLocalSet = function (mount, callback) {
      localSet(mount, function (err, set) {
        if (set) for (var p in set.entries) if (runFolder(p)) delete set.entries[p];
        callback(err, set);
      });
    };
  }
  var syncing = false, syncAgain = false;
  function persist() {
    if (syncing) { syncAgain = true; return; }
    syncing = true;
    FS.syncfs(false, function () {
      syncing = false;
      if (syncAgain) { syncAgain = false; persist(); }
    });
  }
  Module['quivarPersist'] = persist;
  var listed = '';
  function files() {
    return FS.readdir(kDrive).filter(function (n) {
      return n != '.' && n != '..' && !runFolder('/' + n) && FS.isFile(FS.stat(kDrive + '/' + n).mode);
    }).sort();
  }
  function refresh() {
    var names = files();
    var key = names.map(function (n) { return n + ':' + FS.stat(kDrive + '/' + n).mtime.getTime(); }).join('|');
    if (key == listed) return;
    if (listed) persist();
    listed = key;
    var list = document.getElementById('list');
    list.textContent = '';
    names.forEach(function (n) {
      var a = document.createElement('a');
      a.href = '#';
      a.textContent = n;
      a.onclick = function (e) { e.preventDefault(); download(n, FS.readFile(kDrive + '/' + n)); };
      list.appendChild(a);
    });
  }
  function upload(fileList) {
    Array.prototype.forEach.call(fileList, function (f) {
      f.arrayBuffer().then(function (data) {
        FS.writeFile(kDrive + '/' + f.name, new Uint8Array(data));
        refresh();
      });
    });
  }
  document.getElementById('upload').addEventListener('change', function (e) { upload(e.target.files); });
  document.addEventListener('dragover', function (e) { e.preventDefault(); document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', function () { document.body.classList.remove('dragging'); });
  document.addEventListener('drop', function (e) {
    e.preventDefault();
    document.body.classList.remove('dragging');
    upload(e.dataTransfer.files);
  });
  // The document has tracks while the run's folder holds track files: leaving asks first.
  function hasTracks() {
    return FS.readdir(kDrive).some(function (n) {
      return runFolder('/' + n) && FS.readdir(kDrive + '/' + n).length > 2;
    });
  }
  window.addEventListener('beforeunload', function (e) {
    if (Module['quivarRunning'] && hasTracks()) {
      e.preventDefault();
      e.returnValue = '';
    }
  });

  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function () {
    keepNoRunFolder();
    FS.mkdir(kDrive);
    FS.mount(IDBFS, {}, kDrive);
    FS.chdir(kDrive);
    addRunDependency('drive-a');
    FS.syncfs(true, function () {
      refresh();
      setInterval(refresh, 1000);
      Module['quivarRunning'] = true;
      removeRunDependency('drive-a');
    });
  });
  Module['onExit'] = function (status) {
    Module['quivarRunning'] = false;
    Module['quivarExitStatus'] = status;
    refresh();
    persist();
  };
})();
