#include "scripting/ScriptDoor.h"

#include "scripting/ScriptEngineCore.h"

namespace scriptdoor {

Hold::Hold() : engine_(ScriptEngine::current()) {
    if (engine_) engine_->lock().lock();
}

Hold::~Hold() {
    if (engine_) engine_->lock().unlock();
}

}  // namespace scriptdoor
