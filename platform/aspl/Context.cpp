/*
 * Builds the context, falling back to a fresh tracer when given null.
 */
#include <aspl/Context.h>

namespace aspl {

Context::Context(std::shared_ptr<aspl::Tracer> tracer)
    : tracer_(tracer ? std::move(tracer) : std::make_shared<aspl::Tracer>())
    , dispatcher_(std::make_unique<aspl::Dispatcher>()) {}

} // namespace aspl
