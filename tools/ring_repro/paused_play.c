// paused-play URI SECONDS: what a browser does with a sound it loads ahead. A playbin with the
// default audio sink is prerolled (PAUSED), left there SECONDS, then set to PLAYING. Prints the
// wall-clock time of each step; the sound should start at "play", and starts SECONDS later.

#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>

static void stamp(const char* what) {
  printf("%s %.3f\n", what, g_get_real_time() / 1e6);
  fflush(stdout);
}

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc != 3) {
    fprintf(stderr, "usage: paused-play URI SECONDS\n");
    return 2;
  }
  GstElement* playbin = gst_element_factory_make("playbin", NULL);
  g_object_set(playbin, "uri", argv[1], NULL);
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  gst_element_get_state(playbin, NULL, NULL, GST_CLOCK_TIME_NONE);
  stamp("prerolled");
  g_usleep((gulong)(atof(argv[2]) * G_USEC_PER_SEC));
  stamp("play");
  gst_element_set_state(playbin, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(playbin);
  GstMessage* message =
      gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
  stamp(GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ? "eos" : "error");
  gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
  return 0;
}
