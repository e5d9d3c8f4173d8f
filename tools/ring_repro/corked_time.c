// corked-time [cork]: a playback stream connected corked (PA_STREAM_START_CORKED) with
// interpolated timing, as GStreamer's pulsesink connects one when a sound is loaded, and then
// never written to nor uncorked. Nothing plays, so pa_stream_get_time() should stay at 0; it
// prints the time once a second for five seconds. With "cork", pa_stream_cork(s, 1) is called
// once more when the stream is ready.

#include <pulse/pulseaudio.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "corked-time");
  if (pa_context_connect(context, NULL, 0, NULL) < 0) {
    fprintf(stderr, "no sound server\n");
    return 1;
  }
  pa_threaded_mainloop_start(loop);
  while (pa_context_get_state(context) != PA_CONTEXT_READY) usleep(10000);

  pa_threaded_mainloop_lock(loop);
  pa_sample_spec spec = {PA_SAMPLE_S16LE, 44100, 1};
  pa_stream* stream = pa_stream_new(context, "corked", &spec, NULL);
  pa_buffer_attr attr = {(uint32_t)-1, 17640, (uint32_t)-1, 0, (uint32_t)-1};
  pa_stream_connect_playback(stream, NULL, &attr,
                             PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                 PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED,
                             NULL, NULL);
  pa_threaded_mainloop_unlock(loop);
  while (1) {
    pa_threaded_mainloop_lock(loop);
    pa_stream_state_t state = pa_stream_get_state(stream);
    pa_threaded_mainloop_unlock(loop);
    if (state == PA_STREAM_READY) break;
    usleep(10000);
  }
  if (argc > 1) {
    pa_threaded_mainloop_lock(loop);
    pa_operation_unref(pa_stream_cork(stream, 1, NULL, NULL));
    pa_threaded_mainloop_unlock(loop);
  }

  for (int second = 1; second <= 5; ++second) {
    sleep(1);
    pa_usec_t time = 0;
    pa_threaded_mainloop_lock(loop);
    int result = pa_stream_get_time(stream, &time);
    int corked = pa_stream_is_corked(stream);
    pa_threaded_mainloop_unlock(loop);
    printf("after %d s: corked %d, pa_stream_get_time %d, %.3f s\n", second, corked, result,
           time / 1e6);
  }
  return 0;
}
