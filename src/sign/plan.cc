#include "sign/plan.h"

#include "sign/host_line.h"

namespace {

void Fail(MessagePlan* plan, MessagePlan::Stage stage, Failure failure) {
  plan->outcome = MessagePlan::Outcome::kFailed;
  plan->failedAt = stage;
  plan->failure = std::move(failure);
}

// The host line, when the settings have it removed. False when the plan
// failed.
bool PlanHostLine(const PassInputs& in, Message* m, MessagePlan* plan) {
  if (!in.options->removeHostLine) return true;
  BeginTextStore(&m->strippedText, *in.mail);
  Failure failure;
  switch (StripHostLine(&m->original, &m->strippedText, &plan->originalSeen, &failure,
                        &plan->shift)) {
    case StripResult::kFailed:
      Fail(plan, MessagePlan::Stage::kHostLine, failure);
      return false;
    case StripResult::kRemoved:
      plan->hostLineRemoved = true;
      ReadTextStore(m->strippedText, &m->stripped);
      m->latest = &m->stripped;
      return true;
    case StripResult::kUnchanged:
      break;
  }
  if (RewindText(&m->original)) return true;
  Fail(plan, MessagePlan::Stage::kHostLine, FailureOf(m->original.error));
  return false;
}

// Whether the templates a "/FILE" names are there, one or both. False when
// the plan failed.
bool PlanFileTemplates(const PassInputs& in, MessagePlan* plan) {
  plan->names = TemplateNamesOf(TemplateKind::kFileDirective, plan->directive.base);
  bool header = false, signature = false;
  Failure failure;
  const Folder& program = *in.templates->dir;
  if (!TemplateFileExists(program, plan->names.header, &header, &failure) ||
      !TemplateFileExists(program, plan->names.signature, &signature, &failure)) {
    Fail(plan, MessagePlan::Stage::kFileTemplates, failure);
    return false;
  }
  if (!header && !signature) plan->outcome = MessagePlan::Outcome::kFilesMissing;
  return true;
}

// The directive, and without one the station's rules. False when the plan
// is made (passed over, skipped, failed or ending the run).
bool PlanDirective(const PassInputs& in, Message* m, MessagePlan* plan) {
  BeginTextStore(&m->directedText, *in.mail);
  Failure failure;
  if (!ReadDirective(m->latest, &m->directedText, &plan->directive, &plan->originalSeen,
                     &failure)) {
    Fail(plan, MessagePlan::Stage::kDirective, failure);
    return false;
  }
  switch (plan->directive.kind) {
    case Directive::Kind::kSkip:
      plan->outcome = MessagePlan::Outcome::kSkip;
      return false;
    case Directive::Kind::kFile:
      if (!PlanFileTemplates(in, plan) || plan->outcome != MessagePlan::Outcome::kSign)
        return false;
      ReadTextStore(m->directedText, &m->directed);
      m->latest = &m->directed;
      return true;
    case Directive::Kind::kNone:
      break;
  }
  plan->rule = ChooseTemplateFiles(*in.options, *in.record, &plan->names);
  if (plan->rule == StationRule::kSign) return true;
  plan->outcome = MessagePlan::Outcome::kPassed;
  return false;
}

// The template |name| as the run knows it, or null when there is none (or
// the name names no file). False when it is there but cannot be read.
bool PlanTemplate(const PassInputs& in, const std::string& name, const TemplateFile** t,
                  MessagePlan::Stage stage, MessagePlan* plan) {
  *t = nullptr;
  if (!TemplateNameAllowed(name)) return true;
  Failure failure;
  if (LookUpTemplate(in.templates, name, t, &failure)) return true;
  Fail(plan, stage, failure);
  return false;
}

}  // namespace

int DirectiveLineInFile(const MessagePlan& plan) { return plan.directive.line + plan.shift; }

void PlanMessage(const PassInputs& in, Message* m, MessagePlan* plan) {
  *plan = MessagePlan();
  plan->names = TemplateNamesOf(TemplateKind::kCallsign, m->callsign);
  m->latest = &m->original;
  if (!PlanHostLine(in, m, plan) || !PlanDirective(in, m, plan)) return;
  if (!PlanTemplate(in, plan->names.header, &plan->header, MessagePlan::Stage::kHeader, plan) ||
      !PlanTemplate(in, plan->names.signature, &plan->signature, MessagePlan::Stage::kSignature,
                    plan))
    return;
  // Templates of a "/FILE" that the look above found and their reading did
  // not (gone meanwhile, or come too late for the run's own account): as
  // when none is there, so that such a message is never signed without.
  if (plan->directive.kind == Directive::Kind::kFile && !plan->header && !plan->signature)
    plan->outcome = MessagePlan::Outcome::kFilesMissing;
}
