/*
 * Evaluates a maker script and calls the resulting function at once, handing back its product only
 * if callable.
 */
#include "platform/gtk/extension/made_function.hpp"

namespace zunelo::platform::gtk {

GObjectPtr<JSCValue> made_function(JSCContext* context, const char* maker, JSCValue* native) {
  const GObjectPtr<JSCValue> make(jsc_context_evaluate(context, maker, -1));
  GObjectPtr<JSCValue> made(
      jsc_value_function_call(make.get(), JSC_TYPE_VALUE, native, G_TYPE_NONE));
  // A script that throws gives undefined rather than null, so the type is tested; both callers
  // check for the empty pointer.
  return jsc_value_is_function(made.get()) ? std::move(made) : GObjectPtr<JSCValue>();
}

}  // namespace zunelo::platform::gtk
