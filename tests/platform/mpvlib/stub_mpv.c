/* A stand-in for libmpv with the client functions the loader resolves; one
   build leaves out mpv_free to show a library that lacks a name. Nothing
   here is called except mpv_error_string, which names the stub. */
#define STUB(name) \
  int name(void) { return 0; }

STUB(mpv_create)
STUB(mpv_initialize)
STUB(mpv_destroy)
STUB(mpv_terminate_destroy)
STUB(mpv_set_option)
STUB(mpv_set_option_string)
STUB(mpv_command)
STUB(mpv_command_async)
STUB(mpv_command_string)
STUB(mpv_set_property)
STUB(mpv_set_property_string)
STUB(mpv_get_property)
STUB(mpv_get_property_string)
STUB(mpv_observe_property)
STUB(mpv_wait_event)
#ifndef STUB_WITHOUT_FREE
STUB(mpv_free)
#endif
STUB(mpv_free_node_contents)

const char* mpv_error_string(int error) { return "tallowbrine stub"; }
